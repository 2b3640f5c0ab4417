// The pure parts of the image install and the image backup: the start-up script patch, the
// proposed image name, the classification of a dropped file, the room the unpack needs, the tar
// target and its question.
#include "multiboot/ImageBackup.h"
#include "multiboot/ImageInstall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace bl;

// Checks functions that need neither a box nor widgets, mostly by running a table of inputs
// against expected results. The tests share no state and can run in any order; only the
// classification touches the disk, in a temporary folder of its own. Together the tables fix the
// limits the install and backup rely on: 16 characters, 32 bytes, 20000 Kb and the tie between two
// media.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

TEST(StartupScriptPatch, ReplacesJffs2MountLinesAndEndsEveryLineWithLf) {
    struct Case {
        QByteArray in, out;
    };
    // Matching is case-sensitive and finds "mount -t jffs2" anywhere in a line, so a path in front
    // or an existing comment sign still loses the whole line. A CR is dropped rather than read as
    // a line end ("a\rb" gives "ab"), and even empty input ends with one LF. The 70000-character
    // line must come through uncut.
    const Case cases[] = {
        {"", "\n"},
        {"\n", "\n"},
        {"a", "a\n"},
        {"a\nb", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\n", "ab\n"},
        {"mount -t jffs2 /dev/mtdblock/1 /var\n", "# Line removed by Brimmerlode\n"},
        {"  # mount -t jffs2 old\nx\n", "# Line removed by Brimmerlode\nx\n"},
        {"/bin/mount -t jffs2 a b", "# Line removed by Brimmerlode\n"},
        {"mount -t JFFS2 a b\nmount -t jffs a\n", "mount -t JFFS2 a b\nmount -t jffs a\n"},
        {"a\n\n\nb\n", "a\n\n\nb\n"},
        {QByteArray(70000, 'x') + "\n", QByteArray(70000, 'x') + "\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PatchStartupScript(c.in), c.out) << c.in.left(60).toStdString();
}

TEST(ImageNameProposal, FirstSixteenCharactersFiltered) {
    struct Case {
        QString file, proposed;
    };
    // The extension counts as part of the name. In the third case the slash is the sixteenth
    // character, so the result ends in a space, which is not trimmed.
    const Case cases[] = {
        {"short.img", "short.img"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"my_image,v1:2\\x/y.img", "my image v1 2 x "},
        {"exactly16chars.i", "exactly16chars.i"},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ProposedImageName(c.file), c.proposed) << c.file.toStdString();
        EXPECT_LE(ProposedImageName(c.file).size(), 16);
    }
}

// The boot menu's name of an image becomes the proposed archive's file name: a plain name that
// stays in the folder it is proposed in.
TEST(BackupProposal, ImageNameBecomesAPlainFileName) {
    // Separators and control characters turn into underscores one for one. Only a name that is
    // empty or consists of "." or ".." alone is replaced by "image"; dots within or after other
    // text stay.
    const struct {
        QString image, file;
    } cases[] = {
        {"Gemini 4.2", "Gemini 4.2"},
        {"/etc/cron.d/x", "_etc_cron.d_x"},
        {"../../../root/x", ".._.._.._root_x"},
        {"a\\b", "a_b"},
        {"tab\there\x7f", "tab_here_"},
        {"..", "image"},
        {".", "image"},
        {"", "image"},
        {"v1.2..", "v1.2.."},
    };
    const QDir programDir(QStringLiteral("/opt/brimmerlode"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image.toStdString());
        EXPECT_EQ(ArchiveFileName(c.image), c.file);
        const QFileInfo proposed(programDir.filePath(ArchiveFileName(c.image)));
        // A separator left in the name would show here: "a/b" would give the folder
        // /opt/brimmerlode/a instead of /opt/brimmerlode.
        EXPECT_EQ(proposed.absolutePath(), programDir.path());
        EXPECT_EQ(proposed.fileName(), c.file);
    }
}

TEST(DroppedFile, ClassifiedByItsFirst32Bytes) {
    QTemporaryDir dir;
    const auto file = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    QByteArray cramfs(64, '\0');
    cramfs.replace(0, 4, "\x45\x3d\xcd\x28");
    cramfs.replace(16, 16, "Compressed ROMFS");
    const QByteArray tail(100, 'z');
    struct Case {
        QString path;
        DroppedFileKind kind;
        qint64 size;
    };
    // The image text counts only at byte 16: moved to byte 1 it is not recognised. The four
    // leading bytes set above are not required, as both.img has none of them and is still an
    // image. Sizes are plain sums, such as 16 + 36 = 52, and are reported for unknown kinds as
    // well.
    const Case cases[] = {
        {file("image.img", cramfs + tail), DroppedFileKind::Image, 164},
        // A CRAMFS signature wins over a backup signature before it.
        {file("both.img", QByteArray("BRIMMERLODE MBKPCompressed ROMFS")), DroppedFileKind::Image,
         32},
        {file("mb.blz", QByteArray("BRIMMERLODE MBKP") + QByteArray(36, '\0')),
         DroppedFileKind::MultibootBackup, 52},
        {file("full.blz", QByteArray("BRIMMERLODE FBKP") + QByteArray(36, '\0')),
         DroppedFileKind::FullBackup, 52},
        // Texts are taken up to their first NUL.
        {file("nul.img", QByteArray(16, 'a') + QByteArray("Compressed\0ROMFS", 16) + tail),
         DroppedFileKind::Other, 132},
        {file("lower.blz", QByteArray("brimmerlode mbkp") + QByteArray(36, '\0')),
         DroppedFileKind::Other, 52},
        {file("shifted.img", " Compressed ROMFS" + tail), DroppedFileKind::Other, 117},
        {file("short.img", "BRIMMERLODE MB"), DroppedFileKind::Other, 14},
        {file("empty.img", ""), DroppedFileKind::Other, 0},
        {dir.filePath("missing.img"), DroppedFileKind::Other, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value no file can have, so the 0 expected for the empty and the absent file
        // proves that the function wrote it.
        qint64 size = -1;
        EXPECT_EQ(ClassifyDroppedFile(c.path, &size), c.kind) << c.path.toStdString();
        EXPECT_EQ(size, c.size) << c.path.toStdString();
    }
}

TEST(InstallRoom, FourTimesTheImageAndNeverBelowTwentyMegabytes) {
    EXPECT_EQ(InstallSpaceNeededKb(0), 20000);
    EXPECT_EQ(InstallSpaceNeededKb(5000 * 1024), 20000);
    // The size is rounded up to whole Kb before it is multiplied: one byte over 5000 Kb counts as
    // 5001, and 4 x 5001 = 20004.
    EXPECT_EQ(InstallSpaceNeededKb(5000 * 1024 + 1), 20004);
    EXPECT_EQ(InstallSpaceNeededKb(8LL * 1024 * 1024), 32768);
}

TEST(TarTarget, RoomierMediumWithTheHardDiskWinningATie) {
    struct Case {
        long long H, U;
        QString path; // empty: none
    };
    // A value of -1 means the medium is not there, while 0 is a medium that is present but full
    // and can still be chosen, as {-1, 0} shows.
    const Case cases[] = {
        {-1, -1, ""},           {-1, 0, "/mnt/usb"},         {5, -1, "/hdd"}, {100, 100, "/hdd"},
        {100, 101, "/mnt/usb"}, {90000, 120000, "/mnt/usb"}, {0, 0, "/hdd"},
    };
    for (const Case &c : cases) {
        const auto t = ChooseTarTarget(c.H, c.U);
        EXPECT_EQ(t ? t->path : QString(), c.path) << c.H << " " << c.U;
        if (t) {
            EXPECT_EQ(t->name, t->path == "/hdd" ? "hard disk" : "usb stick");
            EXPECT_EQ(t->freeKb, t->path == "/hdd" ? c.H : c.U);
        }
    }
}

TEST(TarTarget, QuestionNamesOneMediumOrBoth) {
    const TarTarget usb{"/mnt/usb", "usb stick", 800};
    // With the hard disk at -1 its line is left out, and so is the closing line that names the
    // target, since there is no choice to explain.
    EXPECT_EQ(TarTargetQuestion("H", "S", "F", "T", "Img", 12, -1, 800, usb),
              "H \"Img\"\r\rS: 12 Kb\r\rF usb stick: 800 Kb\r");
    const TarTarget hdd{"/hdd", "hard disk", 900};
    // Both media present: each gets its free-space line, and the last line names the one chosen,
    // here the hard disk after a tie at 900 Kb.
    EXPECT_EQ(TarTargetQuestion("H", "S", "F", "T", "Img", 12, 900, 900, hdd),
              "H \"Img\"\r\rS: 12 Kb\r\rF hard disk: 900 Kb\rF usb stick: 900 Kb\r\rT hard disk");
}

} // namespace
