#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets (or, with a null value, unsets) an environment variable for one scope, then puts it back.
struct ScopedEnv {
    QByteArray name, old;
    bool wasSet;
    ScopedEnv(const char *n, const QByteArray &value) : name(n), old(qgetenv(n)), wasSet(qEnvironmentVariableIsSet(n))
    {
        if (value.isNull())
            qunsetenv(n);
        else
            qputenv(n, value);
    }
    ~ScopedEnv()
    {
        if (wasSet)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};
