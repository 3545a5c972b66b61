#include "platform/files/KeyFile.h"

namespace platform::keyfile {

namespace {

// One line as the readers see it: a group header, an entry, or neither (blank, comment, junk).
struct Parsed {
    std::optional<QByteArray> group; // KConfig: a nested group's names joined by '\x1d', as KConfig does
    std::optional<QByteArray> key;   // KConfig: without its marks
    QByteArray value;
    bool locked = false;     // "[Group][$i]", "key[$i]="
    bool fileLocked = false; // KConfig's "[$i]" alone
    bool deleted = false;    // "key[$d]"
    bool translated = false; // "key[de]="
};

Parsed parseKConfigHeader(const QByteArray &text)
{
    Parsed parsed;
    QByteArray name;
    bool named = false;
    qsizetype at = 0;
    while (at < text.size() && text[at] == '[') {
        const qsizetype end = text.indexOf(']', at + 1);
        if (end < 0)
            return Parsed(); // KConfig skips a header without its end
        const QByteArray part = text.mid(at + 1, end - at - 1);
        if (part == "$i" && end + 1 == text.size()) {
            (named ? parsed.locked : parsed.fileLocked) = true;
        } else {
            if (named)
                name += '\x1d';
            name += part;
            named = true;
        }
        at = end + 1;
    }
    parsed.group = name; // "[$i]" alone goes back to the file's unnamed group
    return parsed;
}

Parsed parseKConfigEntry(const QByteArray &text)
{
    Parsed parsed;
    const qsizetype eq = text.indexOf('=');
    const QByteArray name = eq < 0 ? text : text.left(eq).trimmed();
    qsizetype at = name.indexOf('[');
    const QByteArray key = (at < 0 ? name : name.left(at)).trimmed();
    if (key.isEmpty())
        return parsed;
    while (at >= 0 && at < name.size() && name[at] == '[') {
        const qsizetype end = name.indexOf(']', at + 1);
        if (end < 0)
            return Parsed();
        const QByteArray mark = name.mid(at + 1, end - at - 1);
        if (mark.startsWith('$')) {
            parsed.locked = parsed.locked || mark.contains('i');
            parsed.deleted = parsed.deleted || mark.contains('d');
        } else {
            parsed.translated = true;
        }
        at = end + 1;
    }
    // Only a deleted entry stands without '='.
    if (eq < 0 && !parsed.deleted)
        return Parsed();
    parsed.key = key;
    if (eq >= 0)
        parsed.value = text.mid(eq + 1).trimmed();
    return parsed;
}

Parsed parse(const QByteArray &line, Dialect dialect)
{
    const QByteArray text = line.trimmed();
    if (text.startsWith('#'))
        return Parsed();
    if (dialect == Dialect::KConfig) {
        if (text.startsWith('['))
            return parseKConfigHeader(text);
        return text.isEmpty() ? Parsed() : parseKConfigEntry(text);
    }
    Parsed parsed;
    if (text.startsWith('[') && text.endsWith(']')) {
        parsed.group = text.mid(1, text.size() - 2);
        return parsed;
    }
    const qsizetype eq = text.indexOf('=');
    if (eq > 0) {
        parsed.key = text.left(eq).trimmed();
        parsed.value = text.mid(eq + 1).trimmed();
    }
    return parsed;
}

// An entry that a reader takes as key's own value (not a translation of it).
bool isEntryOf(const Parsed &parsed, const QByteArray &key) { return parsed.key == key && !parsed.translated; }

struct Lines {
    QList<QByteArray> lines;
    bool finalNewline = false;
};

Lines split(const QByteArray &content)
{
    Lines result;
    if (content.isEmpty())
        return result;
    result.lines = content.split('\n');
    result.finalNewline = content.endsWith('\n');
    if (result.finalNewline)
        result.lines.removeLast();
    return result;
}

} // namespace

std::optional<QByteArray> value(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                                Dialect dialect)
{
    std::optional<QByteArray> found;
    bool inGroup = false;
    for (const QByteArray &line : split(content).lines) {
        const Parsed parsed = parse(line, dialect);
        if (parsed.group)
            inGroup = *parsed.group == group;
        else if (inGroup && isEntryOf(parsed, key))
            found = parsed.deleted ? std::nullopt : std::optional<QByteArray>(parsed.value);
    }
    return found;
}

QByteArray withValue(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                     const QByteArray &value, Dialect dialect)
{
    Lines file = split(content);
    const QByteArray entry = key + '=' + value;

    bool inGroup = false;
    bool rewritten = false;
    qsizetype insertAt = -1; // after the last non-blank line of the group's last section
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const Parsed parsed = parse(file.lines[i], dialect);
        if (parsed.group) {
            inGroup = *parsed.group == group;
            if (inGroup)
                insertAt = i + 1;
        } else if (inGroup) {
            if (isEntryOf(parsed, key)) {
                file.lines[i] = entry;
                rewritten = true;
            }
            if (!file.lines[i].trimmed().isEmpty())
                insertAt = i + 1;
        }
    }

    if (!rewritten) {
        if (insertAt < 0) {
            if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
                file.lines.append(QByteArray());
            file.lines.append('[' + group + ']');
            insertAt = file.lines.size();
        }
        file.lines.insert(insertAt, entry);
        // A line added after the last one ends like every other line.
        if (insertAt == file.lines.size() - 1)
            file.finalNewline = true;
    }

    QByteArray result = file.lines.join('\n');
    if (file.finalNewline)
        result += '\n';
    return result;
}

KConfigLookup kconfigLookup(const QList<QByteArray> &files, const QByteArray &group, const QByteArray &key)
{
    // A lock holds against the files read after the one that sets it: they no longer count.
    KConfigLookup result;
    for (const QByteArray &content : files) {
        bool locksFromHere = false;
        bool fileLocked = false;
        bool inGroup = false;
        bool groupLocked = false;
        for (const QByteArray &line : split(content).lines) {
            const Parsed parsed = parse(line, Dialect::KConfig);
            if (parsed.group) {
                fileLocked = fileLocked || parsed.fileLocked;
                inGroup = *parsed.group == group;
                groupLocked = inGroup && parsed.locked;
                locksFromHere = locksFromHere || fileLocked || groupLocked;
            } else if (inGroup && isEntryOf(parsed, key)) {
                if (!result.locked)
                    result.value = parsed.deleted ? std::nullopt : std::optional<QByteArray>(parsed.value);
                locksFromHere = locksFromHere || parsed.locked;
            }
        }
        result.locked = result.locked || locksFromHere;
    }
    return result;
}

} // namespace platform::keyfile
