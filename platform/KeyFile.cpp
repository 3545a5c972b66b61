/*
 * Reads and edits grouped key=value text held in memory, line by line. Lookup and edit both cut
 * the content with split and classify each line with parse, while a flag remembers whether the
 * last header named the wanted group. The edit changes its list of lines and joins them again, so
 * the other lines come back as they were.
 */
#include "platform/KeyFile.h"

#include <QList>

namespace platform::keyfile {

namespace {

// One line as the readers see it: a group header, an entry, or neither (blank, comment, junk).
struct Parsed {
    std::optional<QByteArray> group;
    std::optional<QByteArray> key;
    QByteArray value;
};

Parsed parse(const QByteArray &line)
{
    const QByteArray text = line.trimmed();
    Parsed parsed;
    if (text.startsWith('#'))
        return parsed;
    if (text.startsWith('[') && text.endsWith(']')) {
        parsed.group = text.mid(1, text.size() - 2);
        return parsed;
    }
    const qsizetype eq = text.indexOf('=');
    // The first '=' splits, so "a=b=c" gives key a and value b=c; a line that starts with '=' has
    // no key and counts as junk.
    if (eq > 0) {
        parsed.key = text.left(eq).trimmed();
        parsed.value = text.mid(eq + 1).trimmed();
    }
    return parsed;
}

struct Lines {
    QList<QByteArray> lines;
    bool finalNewline = false;
};

Lines split(const QByteArray &content)
{
    Lines result;
    // Splitting empty content would give one empty line, and a new file would then begin with a
    // blank line.
    if (content.isEmpty())
        return result;
    result.lines = content.split('\n');
    result.finalNewline = content.endsWith('\n');
    if (result.finalNewline)
        result.lines.removeLast();
    return result;
}

} // namespace

std::optional<QByteArray> value(const QByteArray &content, const QByteArray &group, const QByteArray &key)
{
    std::optional<QByteArray> found;
    bool inGroup = false;
    for (const QByteArray &line : split(content).lines) {
        const Parsed parsed = parse(line);
        if (parsed.group)
            inGroup = *parsed.group == group;
        else if (inGroup && parsed.key == key)
            found = parsed.value;
    }
    return found;
}

QByteArray withValue(const QByteArray &content, const QByteArray &group, const QByteArray &key,
                     const QByteArray &value)
{
    Lines file = split(content);
    const QByteArray entry = key + '=' + value;

    bool inGroup = false;
    bool rewritten = false;
    qsizetype insertAt = -1; // after the last non-blank line of the group's last section
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const Parsed parsed = parse(file.lines[i]);
        if (parsed.group) {
            inGroup = *parsed.group == group;
            // The header counts too, so an entry for an empty section lands right below it.
            if (inGroup)
                insertAt = i + 1;
        } else if (inGroup) {
            if (parsed.key == key) {
                file.lines[i] = entry;
                rewritten = true;
            }
            // Blank lines do not move the mark: in "[A]", "x=1", "", "[B]" a new entry for A goes
            // in at index 2, above the gap.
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

} // namespace platform::keyfile
