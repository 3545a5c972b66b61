#include "platform/IniFile.h"

#include <QStringList>

namespace platform::ini {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One logical line from pos on, as QSettings delimits them: leading space and comment lines are
// skipped, and a line ends at a line break or ';' outside quotes, or a line break after a backslash
// continues it. Returns false at the end; equals is the offset of the first '=' outside quotes in
// the line, or -1.
bool nextLine(const QByteArray &data, qsizetype &pos, QByteArray &line, qsizetype &equals)
{
    const qsizetype size = data.size();
    for (;;) {
        while (pos < size && isSpace(data[pos]))
            ++pos;
        if (pos < size && data[pos] == ';') {
            while (pos < size && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            continue;
        }
        break;
    }
    const qsizetype start = pos;
    bool inQuotes = false;
    equals = -1;
    while (pos < size) {
        const char c = data[pos];
        if ((c == '\n' || c == '\r' || c == ';') && !inQuotes)
            break;
        ++pos;
        if (c == '=' && !inQuotes && equals < 0) {
            equals = pos - 1 - start;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '\\' && pos < size) {
            const char next = data[pos++];
            if (pos < size && ((next == '\n' && data[pos] == '\r') || (next == '\r' && data[pos] == '\n')))
                ++pos;
        }
    }
    line = data.mid(start, pos - start);
    return !line.isEmpty();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A section or key name: '\' is '/', %XX and %UXXXX stand for the character of that code.
QString unescapedName(const QByteArray &name)
{
    QString result;
    QByteArray run;
    auto flush = [&] {
        result += QString::fromUtf8(run);
        run.clear();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\\') {
            flush();
            result += QLatin1Char('/');
            continue;
        }
        if (c == '%') {
            const bool wide = i + 1 < name.size() && name[i + 1] == 'U';
            const qsizetype digits = wide ? 4 : 2;
            const qsizetype first = i + (wide ? 2 : 1);
            uint code = 0;
            bool ok = first + digits <= name.size();
            for (qsizetype k = 0; ok && k < digits; ++k) {
                const int d = hexDigit(name[first + k]);
                ok = d >= 0;
                code = code * 16 + uint(d);
            }
            if (ok) {
                flush();
                result += QChar(char16_t(code));
                i = first + digits - 1;
                continue;
            }
        }
        run += c;
    }
    flush();
    return result;
}

// As QSettings names keys: no empty parts, no slash at either end.
QString normalized(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// A value: quotes keep spaces and commas, escapes stand for characters, commas outside quotes make a
// list. Unquoted parts lose their trailing spaces.
QVariant unescapedValue(const QByteArray &value)
{
    QStringList list;
    bool isList = false;
    QByteArray current; // UTF-8
    qsizetype keepUpTo = 0; // trailing spaces beyond this (unquoted, unescaped) may be cut
    bool quoted = false;
    bool inQuotes = false;
    const qsizetype size = value.size();
    qsizetype i = 0;
    auto skipSpaces = [&] {
        while (i < size && (value[i] == ' ' || value[i] == '\t'))
            ++i;
    };
    auto chop = [&] {
        if (quoted)
            return;
        qsizetype end = current.size();
        while (end > keepUpTo && (current[end - 1] == ' ' || current[end - 1] == '\t'))
            --end;
        current.truncate(end);
    };
    skipSpaces();
    while (i < size) {
        const char c = value[i];
        if (c == '\\') {
            ++i;
            if (i >= size)
                break;
            const char e = value[i++];
            static const char simple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                             {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto &pair : simple) {
                if (e == pair[0]) {
                    current += pair[1];
                    done = true;
                    break;
                }
            }
            if (!done) {
                if ((e == 'x' && i < size && hexDigit(value[i]) >= 0) || (e >= '0' && e <= '7')) {
                    const int base = e == 'x' ? 16 : 8;
                    uint code = e == 'x' ? 0 : uint(e - '0');
                    while (i < size) {
                        const int d = hexDigit(value[i]);
                        if (d < 0 || d >= base)
                            break;
                        code = code * uint(base) + uint(d);
                        ++i;
                    }
                    current += QString(QChar(char16_t(code))).toUtf8();
                } else if (e == '\n' || e == '\r') {
                    if (i < size && (value[i] == '\n' || value[i] == '\r') && value[i] != e)
                        ++i;
                }
                // any other escaped character is dropped
            }
            keepUpTo = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            chop();
            isList = true;
            list << QString::fromUtf8(current);
            current.clear();
            keepUpTo = 0;
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            current += c;
            ++i;
        }
    }
    chop();
    if (isList) {
        list << QString::fromUtf8(current);
        return list;
    }
    const QString text = QString::fromUtf8(current);
    // QSettings' markers of stored types; "@@" stands for a plain "@".
    if (text.startsWith(QLatin1Char('@'))) {
        if (text.startsWith(QLatin1String("@@")))
            return text.mid(1);
        if (text.startsWith(QLatin1String("@ByteArray(")) && text.endsWith(QLatin1Char(')')))
            return text.mid(11, text.size() - 12).toUtf8();
        if (text.startsWith(QLatin1String("@String(")) && text.endsWith(QLatin1Char(')')))
            return text.mid(8, text.size() - 9);
        if (text.endsWith(QLatin1Char(')')) && text.contains(QLatin1Char('(')))
            return QVariant();
    }
    return text;
}

} // namespace

QVariantMap read(const QByteArray &content)
{
    QByteArray data = content;
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);
    QVariantMap result;
    QString section;
    QByteArray line;
    qsizetype equals = -1;
    qsizetype pos = 0;
    while (nextLine(data, pos, line, equals)) {
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            const QByteArray name = line.mid(1, close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            else
                section = unescapedName(name) + QLatin1Char('/');
            continue;
        }
        if (equals < 0)
            continue;
        const QString name = unescapedName(line.left(equals).trimmed());
        // QSettings looks for a key with a '/' only in the section it starts with, never in [General].
        if (section.isEmpty() && name.contains(QLatin1Char('/')))
            continue;
        const QString key = normalized(section + name);
        if (key.isEmpty())
            continue;
        result.insert(key, unescapedValue(line.mid(equals + 1)));
    }
    return result;
}

} // namespace platform::ini
