#include "platform/files/IniFile.h"

#include "platform/files/HexDigit.h"

#include <QMap>
#include <QStringDecoder>
#include <QStringList>

#include <optional>
#include <utility>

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

// A section or key name as QSettings decodes it: UTF-8 first, then '\' is '/' and %XX and %UXXXX stand
// for the character of that code. The name's slashes stay as they are: QSettings asks for the name its
// key makes (one slash between parts), so "[config/]" or "/systray" is never found.
QString unescapedName(const QByteArray &name)
{
    const QString decoded = QString::fromUtf8(name);
    QString result;
    const qsizetype size = decoded.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = decoded.at(i);
        if (c == QLatin1Char('\\')) {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != QLatin1Char('%') || i == size - 1) {
            result += c;
            ++i;
            continue;
        }
        const bool wide = decoded.at(i + 1) == QLatin1Char('U');
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype digits = wide ? 4 : 2;
        bool ok = false;
        const ushort code = first + digits <= size ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// As QSettings names the key it is asked for: no empty parts, no slash at either end.
QString normalized(const QString &key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

void chopTrailingSpaces(QString &text, qsizetype limit)
{
    while (text.size() > limit && (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t'))))
        text.chop(1);
}

// QSettings' markers of stored types; "@@" stands for a plain "@".
QVariant storedValue(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(text).sliced(11).chopped(1).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return QStringView(text).sliced(8).chopped(1).toString();
        for (const char *marker : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
            if (text.startsWith(QLatin1String(marker)))
                return QVariant();
        }
        if (text == QLatin1String("@Invalid()"))
            return QVariant();
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// A value: quotes keep spaces and commas, escapes stand for characters, commas outside quotes make a
// list; an unquoted part loses the trailing spaces after its last escape. The text between escapes
// goes through one UTF-8 decoder for the whole value, as in QSettings: it drops a byte order mark
// where its input starts (after a leading escape, say) and holds a character's first bytes across
// an escape.
QVariant unescapedValue(const QByteArray &value)
{
    static const char simple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                     {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    QStringList list;
    bool isList = false;
    QString current;
    qsizetype chopLimit = 0; // trailing spaces beyond this (unquoted, after the last escape) go
    bool quoted = false;
    bool inQuotes = false;
    bool endedEarly = false; // a backslash or \x ends the value: nothing is chopped then
    const qsizetype size = value.size();
    qsizetype i = 0;
    auto skipSpaces = [&] {
        while (i < size && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        chopLimit = current.size();
    };
    skipSpaces();
    while (i < size && !endedEarly) {
        const char c = value[i];
        if (c == '\\') {
            if (++i >= size) {
                endedEarly = true;
                break;
            }
            const char e = value[i++];
            bool done = false;
            for (const auto &pair : simple) {
                if (e == pair[0]) {
                    current += QLatin1Char(pair[1]);
                    done = true;
                    break;
                }
            }
            if (!done) {
                if (e == 'x' && i >= size) {
                    endedEarly = true;
                    break;
                }
                if ((e == 'x' && hexDigitValue(value[i]) >= 0) || (e >= '0' && e <= '7')) {
                    const int base = e == 'x' ? 16 : 8;
                    char16_t code = e == 'x' ? 0 : char16_t(e - '0');
                    while (i < size) {
                        const int d = hexDigitValue(value[i]);
                        if (d < 0 || d >= base)
                            break;
                        code = char16_t(code * base + d);
                        ++i;
                    }
                    current += QChar(code);
                } else if (e == '\n' || e == '\r') {
                    if (i < size && (value[i] == '\n' || value[i] == '\r') && value[i] != e)
                        ++i;
                }
                // any other escaped character is dropped
            }
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipSpaces();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(current, chopLimit);
            isList = true;
            list << current;
            current.clear();
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            qsizetype j = i + 1;
            while (j < size && value[j] != '\\' && value[j] != '"' && value[j] != ',')
                ++j;
            current += fromUtf8(QByteArrayView(value).sliced(i, j - i));
            i = j;
        }
    }
    if (!quoted && !endedEarly)
        chopTrailingSpaces(current, chopLimit);
    if (!isList)
        return storedValue(current);
    list << current;
    // A list with a stored type in it is a list of values; otherwise "@@" stands for "@".
    for (QString &item : list) {
        if (item.startsWith(QLatin1Char('@'))) {
            if (!item.startsWith(QLatin1String("@@"))) {
                QVariantList values;
                for (const QString &each : list)
                    values << storedValue(each);
                return values;
            }
            item.remove(0, 1);
        }
    }
    return list;
}

} // namespace

QVariantMap read(const QByteArray &content, const QStringList &keys)
{
    QByteArray data = content;
    if (data.startsWith("\xef\xbb\xbf"))
        data.remove(0, 3);

    // The entries of each section, under its name with a '/' at the end ("" for [General] and what
    // comes before any section, which is always there); sections of one name are one.
    using Entries = QList<std::pair<QByteArray, QByteArray>>;
    QMap<QString, Entries> unparsed;
    QString section;
    unparsed[section];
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
            unparsed[section];
            continue;
        }
        if (equals >= 0)
            unparsed[section].append({line.left(equals).trimmed(), line.mid(equals + 1)});
    }

    // QSettings parses a section when a key is first asked for, and only one: the last section whose
    // name sorts before the key, if the key starts with that name ([General] for a key without '/').
    // A section sorting between (a nested "[config\b]" for "config/systray") keeps [config] unread.
    QMap<QString, QVariant> parsed;
    const auto get = [&](const QString &key) -> std::optional<QVariant> {
        QMap<QString, Entries>::iterator it = unparsed.end();
        if (key.contains(QLatin1Char('/'))) {
            it = unparsed.upperBound(key);
            if (it != unparsed.begin()) {
                --it;
                if (it.key().isEmpty() || !key.startsWith(it.key()))
                    it = unparsed.end();
            } else {
                it = unparsed.end();
            }
        } else if (!unparsed.isEmpty() && unparsed.firstKey().isEmpty()) {
            it = unparsed.begin();
        }
        if (it != unparsed.end()) {
            for (const auto &[name, value] : std::as_const(it.value()))
                parsed.insert(it.key() + unescapedName(name), unescapedValue(value));
            unparsed.erase(it);
        }
        const auto found = parsed.constFind(key);
        return found == parsed.constEnd() ? std::nullopt : std::optional<QVariant>(*found);
    };
    // As the Windows build asks, contains() then value(): each may read one more section, which the
    // second sees.
    QVariantMap result;
    for (const QString &key : keys) {
        const QString name = normalized(key);
        if (get(name))
            result.insert(key, get(name).value_or(QVariant()));
    }
    return result;
}

} // namespace platform::ini
