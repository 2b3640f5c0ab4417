#pragma once
#include <QString>
#include <array>

namespace bl {

// The language table: texts 0..269 of the selected language file, handed out by number.
class LocaleTable {
public:
    static constexpr int Count = 270;
    static constexpr int MaxTextLength = 512;

    // The text with that number; empty for a number outside 0..269.
    QString GetStr(int number) const;
    void setText(int number, const QString &text);

    // Reads a language file: lines end at LF (a CR before it is dropped), lines starting with "#"
    // are comments, every other line is the next text (cut to 512 characters), past the end of the
    // file texts read as empty. False when the file cannot be opened; the table is then unchanged.
    bool loadFile(const QString &path);

private:
    std::array<QString, Count> texts_{};
};

} // namespace bl
