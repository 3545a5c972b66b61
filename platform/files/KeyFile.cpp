/*
 * Reads and edits grouped key=value settings text in memory, line by line, in two dialects.
 * split() cuts the content into lines and parse() sorts each one into a header, an entry or
 * neither. The lookups and withValue() walk these in file order, tracking whether the last header
 * named the wanted group, so a later entry overrides an earlier one. Headers are compared
 * unescaped, while keys and values are handled as they stand in the file; kconfigEscaped() and
 * kconfigUnescaped() convert between the two forms.
 */
#include "platform/files/KeyFile.h"

#include "platform/files/HexDigit.h"

#include <algorithm>

namespace platform::keyfile {

namespace {

// KConfig's writer keeps valid UTF-8 as it is and escapes what is not, byte by byte.
struct Utf8Char {
    unsigned char bytes[4] = {};
    // Bytes held so far; length is the total the first byte announces, so 0xe2 sets it to 3 and
    // complete() holds after two continuation bytes.
    int count = 0;
    int length = 0;

    // False when b cannot continue (or start) a valid character.
    bool add(unsigned char b)
    {
        if (count == 0) {
            // 0xc0 and 0xc1 could begin only overlong forms, and a first byte from 0xf5 up would
            // lie beyond U+10FFFF.
            if (b > 0xc1 && (b & 0xe0) == 0xc0)
                length = 2;
            else if ((b & 0xf0) == 0xe0)
                length = 3;
            else if (b < 0xf5 && (b & 0xf8) == 0xf0)
                length = 4;
            else
                return false;
            bytes[count++] = b;
            return true;
        }
        if (count >= 4 || (b & 0xc0) != 0x80)
            return false;
        if (count == 1) {
            if (length == 3 && bytes[0] == 0xe0 && b < 0xa0)
                return false; // overlong
            if (length == 4 && ((bytes[0] == 0xf0 && b < 0x90) || (bytes[0] == 0xf4 && b > 0x8f)))
                return false; // overlong, or beyond U+10FFFF
        }
        bytes[count++] = b;
        return true;
    }
    bool complete() const { return count > 0 && count == length; }
};

void appendEscapedByte(QByteArray &out, unsigned char b)
{
    static const char digits[] = "0123456789abcdef";
    out += '\\';
    out += 'x';
    out += digits[b >> 4];
    out += digits[b & 0x0f];
}

void flush(QByteArray &out, Utf8Char &pending, bool escaped)
{
    for (int i = 0; i < pending.count; ++i) {
        if (escaped)
            appendEscapedByte(out, pending.bytes[i]);
        else
            out += char(pending.bytes[i]);
    }
    // length may stay stale: complete() needs count above 0, and the next first byte sets length
    // anew.
    pending.count = 0;
}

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

// Walks the brackets from left to right: "[Libinput][1][$i]" gives the group "Libinput\x1d1" with
// locked set. An unclosed bracket yields no group at all, so callers stay in the group they were
// in.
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
        // Compared before unescaping and only in the last bracket, so "[A][\x24i]" is a group
        // named "$i" inside A, not a lock on A.
        if (part == "$i" && end + 1 == text.size()) {
            (named ? parsed.locked : parsed.fileLocked) = true;
        } else {
            if (named)
                name += '\x1d';
            name += kconfigUnescaped(part);
            named = true;
        }
        at = end + 1;
    }
    parsed.group = name; // "[$i]" alone goes back to the file's unnamed group
    return parsed;
}

// Reads the marks after the key one bracket at a time: "key[de][$i]=x" gives the key "key",
// translated and locked. An empty key or an unclosed mark leaves key unset, and the line then
// matches no lookup.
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
    // A line beginning with '=' has no key and is passed over. Brackets stay part of the key in
    // this dialect, so "Name[de]" is a key of its own.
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
    // Splitting leaves an empty piece after a final newline: "a\nb\n" would count as three lines.
    // The flag lets withValue() put that newline back.
    if (result.finalNewline)
        result.lines.removeLast();
    return result;
}

} // namespace

// Each name escaped in brackets; a last name that looks like one of KConfig's marks ("$i") gets its
// '$' escaped, so that it is read back as a name.
QByteArray kconfigHeader(const QByteArray &group)
{
    QByteArray header;
    const QList<QByteArray> names = group.split('\x1d');
    for (qsizetype i = 0; i < names.size(); ++i) {
        QByteArray name = names[i];
        header += '[';
        if (i == names.size() - 1 && name.startsWith('$') && name.size() <= 10
            && std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            header += "\\x24";
            // The '$' is already written; sending its escape through kconfigEscaped() would double
            // the backslash.
            name.remove(0, 1);
        }
        header += kconfigEscaped(name, KConfigText::Group);
        header += ']';
    }
    return header;
}

// What is escaped depends on where the text will stand: '=' would end a key early, and brackets
// would end a group name or begin a key's mark, while a value may hold all three.
QByteArray kconfigEscaped(const QByteArray &text, KConfigText kind)
{
    QByteArray out;
    if (text.isEmpty())
        return out;
    out.reserve(text.size());
    qsizetype i = 0;
    // parse() trims around keys and values, so a space at either edge survives only as "\s".
    if (text[0] == ' ' && kind != KConfigText::Group) {
        out += "\\s";
        i = 1;
    }
    Utf8Char pending;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '=':
            if (kind == KConfigText::Key)
                appendEscapedByte(out, c);
            else
                out += char(c);
            break;
        case '[':
        case ']':
            if (kind == KConfigText::Value)
                out += char(c);
            else
                appendEscapedByte(out, c);
            break;
        default:
            // Bytes of a multi-byte character wait in pending until it is complete: 0xc3 0xa9 goes
            // out unchanged. If 'A' follows 0xc3 instead, add() refuses it, the waiting byte is
            // written as "\xc3", and 'A' is then judged on its own.
            if (pending.add(c))
                break;
            flush(out, pending, true);
            if (c < 32 || (kind == KConfigText::Value && c >= 127))
                appendEscapedByte(out, c);
            else
                out += char(c);
            break;
        }
        if (pending.complete())
            flush(out, pending, false);
    }
    // A character cut off by the end of the text is still waiting here and goes out escaped;
    // complete ones were written in the loop.
    flush(out, pending, !pending.complete());
    if (out.endsWith(' ') && kind != KConfigText::Group)
        out.replace(out.size() - 1, 1, "\\s");
    return out;
}

QByteArray kconfigUnescaped(const QByteArray &text)
{
    if (!text.contains('\\'))
        return text;
    // KConfig trims only text that holds an escape.
    const QByteArray in = text.trimmed();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size()) {
            out += '\\';
            break;
        }
        switch (in[i]) {
        case 's': out += ' '; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        case ';': out += "\\;"; break; // kept for desktop files
        case ',': out += "\\,"; break;
        case 'x':
            // Both digits must be there: "\x5b" gives 5 << 4 | 11, which is '['. With a bad digit
            // the result is a plain 'x' and both characters are consumed; with too few characters
            // left, 'x' ends the output.
            if (i + 2 < in.size()) {
                const int high = hexDigitValue(in[i + 1]);
                const int low = hexDigitValue(in[i + 2]);
                out += (high < 0 || low < 0) ? 'x' : char(high << 4 | low);
                i += 2;
            } else {
                out += 'x';
                i = in.size();
            }
            break;
        default: out += '\\'; break; // the character after it is dropped, as KConfig does
        }
    }
    return out;
}

// Scans to the end, since the group may have several sections and the last entry counts. A
// deletion clears what was found before it, and an entry after that sets it again. The value comes
// back trimmed but still escaped, and locks play no part.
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
    // Key and value go into the line as given, so for KConfig they must already be escaped; a raw
    // newline in either would break the entry into two lines. The group, by contrast, is passed
    // unescaped.
    const QByteArray entry = key + '=' + value;

    bool inGroup = false;
    bool rewritten = false;
    qsizetype insertAt = -1; // after the last non-blank line of the group's last section
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const Parsed parsed = parse(file.lines[i], dialect);
        if (parsed.group) {
            inGroup = *parsed.group == group;
            // A section with nothing under its header takes the entry directly below it.
            if (inGroup)
                insertAt = i + 1;
        } else if (inGroup) {
            if (isEntryOf(parsed, key)) {
                file.lines[i] = entry;
                rewritten = true;
            }
            // Blank lines do not move the place: with "[A]", "x=1", "" and "[B]", a new entry for
            // A goes in at index 2, ahead of the blank line.
            if (!file.lines[i].trimmed().isEmpty())
                insertAt = i + 1;
        }
    }

    if (!rewritten) {
        // No section matched, so one is added, set off by a blank line unless the file is empty or
        // already ends in one. Empty content with the group "A" becomes "[A]\nk=v\n".
        if (insertAt < 0) {
            if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
                file.lines.append(QByteArray());
            file.lines.append(dialect == Dialect::KConfig ? kconfigHeader(group) : '[' + group + ']');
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
                // A file lock counts whichever group is asked for; a group lock only under a
                // header naming the wanted group.
                locksFromHere = locksFromHere || fileLocked || groupLocked;
            } else if (inGroup && isEntryOf(parsed, key)) {
                // result.locked tells of earlier files only, so entries below a lock in the same
                // file still count. If the first file has "[A][$i]" with "k=1" and the second sets
                // k to 2, the value stays 1.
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
