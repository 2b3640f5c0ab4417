#pragma once
// The image install, the image backup and restore and the USB stick against the simulated box:
// the box world (tests/support/BoxWorld.h), the Multiboot page's controls, the section's objects
// on them (the shared state, the medium search with the real USB mount, the settings transfer of
// the settings section), and helpers that build test images with mkfs.cramfs and mksquashfs.
#include "archive/ArchiveFormat.h"
#include "archive/TUnZip.h"
#include "archive/TZip.h"
#include "boxtools/Payloads.h"
#include "link/Reboots.h"
#include "multiboot/BootMenu.h"
#include "multiboot/ImageBackup.h"
#include "multiboot/ImageInstall.h"
#include "multiboot/MultibootMedium.h"
#include "multiboot/MultibootState.h"
#include "multiboot/UsbStick.h"
#include "settings/SettingsTransfer.h"
#include "tests/support/BoxWorld.h"
#include "widgets/SharedDialogs.h"
#include "widgets/TDragDropPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Readable QStrings in the test output.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}

namespace bl::test {

// Runs a host tool; fails the test when it does not end with status 0.
inline void runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(60000)) << str(program);
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << str(program);
    ASSERT_EQ(p.exitCode(), 0) << str(program) << ": " << p.readAll().toStdString();
}

inline void writeHostFile(const QString &path, const QByteArray &bytes, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << str(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
}

inline QByteArray readHostFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The start-up script every test image carries.
inline const QByteArray kTestRcS = "#!/bin/sh\n"
                                   "mount -t proc proc /proc\n"
                                   "mount -t jffs2 /dev/mtdblock/1 /var\n"
                                   "# mount -t jffs2 /dev/mtdblock/3 /data\n"
                                   "echo started\n";

struct TestImage {
    QString path;
    qint64 size = 0;
};

// A multiboot firmware image: a CRAMFS part made by mkfs.cramfs, zeros up to byte 1,179,648,
// then a SquashFS part made by mksquashfs (or garbage for a broken one).
//   CRAMFS:   etc/init.d/rcS, etc/version ("cramfs"), bin/hello (mode 755), var/
//   SquashFS: usr/share/readme ("from squashfs"), etc/version ("squashfs"), etc/issue,
//             root/secret (removed by the unpack), var_init/etc/init.txt (unless withoutVarInit)
inline TestImage MakeTestImage(const QString &dir, bool withVarInit = true,
                               bool brokenSquashfs = false) {
    TestImage image;
    const QString cram = dir + "/cram";
    const QString sq = dir + "/sq";
    writeHostFile(cram + "/etc/init.d/rcS", kTestRcS, 0755);
    writeHostFile(cram + "/etc/version", "cramfs\n");
    writeHostFile(cram + "/bin/hello", "#!/bin/sh\necho hello\n", 0755);
    QDir().mkpath(cram + "/var");
    writeHostFile(sq + "/usr/share/readme", "from squashfs\n");
    writeHostFile(sq + "/etc/version", "squashfs\n");
    writeHostFile(sq + "/etc/issue", "Test image\n");
    writeHostFile(sq + "/root/secret", "not in the image\n");
    if (withVarInit)
        writeHostFile(sq + "/var_init/etc/init.txt", "initial settings\n");
    runTool("mkfs.cramfs", {cram, dir + "/cram.img"});
    QByteArray bytes = readHostFile(dir + "/cram.img");
    EXPECT_LE(bytes.size(), 1179648);
    bytes.append(QByteArray(1179648 - bytes.size(), '\0'));
    if (brokenSquashfs) {
        bytes.append(QByteArray(70000, 'x'));
    } else {
        runTool("mksquashfs", {sq, dir + "/sq.img", "-noappend", "-all-root", "-quiet"});
        bytes.append(readHostFile(dir + "/sq.img"));
    }
    image.path = dir + "/test-image-1.08.img";
    writeHostFile(image.path, bytes);
    image.size = bytes.size();
    return image;
}

// One line per entry below a host folder: relative path, type, mode, size or link target, and a
// hash of the content, sorted.
inline QStringList TreeListing(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString line =
            QDir(root).relativeFilePath(path) + " " + QString::number(st.st_mode, 8) + " ";
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
            line += "-> " + QString::fromLocal8Bit(target, n < 0 ? 0 : n);
        } else if (S_ISREG(st.st_mode))
            line +=
                QString::number(st.st_size) + " " + QString::number(qHash(readHostFile(path)), 16);
        out << line;
    }
    out.sort();
    return out;
}

class InstallBox : public BoxWorld {
protected:
    void SetUp() override {
        BoxWorld::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (int i = 0; i < 6; ++i) {
            icons[i] = new QLabel(&page);
            steps[i] = new QLabel(QStringLiteral("step %1").arg(i), &page);
        }
        copyBox.setChecked(true);
        defaultBox.setChecked(true);
        rebootBox.setChecked(false);
    }

    void startBox(SimBox::Options options = SimBox::Options()) {
        startSession(options);

        MultibootStateControls c;
        c.LB_inflash = &LB_inflash;
        c.LB_img = &LB_img;
        c.ST_immagini = &ST_immagini;
        c.ST_MBfreeSpace = &ST_MBfreeSpace;
        state =
            std::make_unique<MultibootState>(*session, view, texts, prompts, c, &simpleWait, &wait);
        medium = std::make_unique<MultibootMedium>(
            *state, MultibootMediumControls{}, [] { ADD_FAILURE() << "plug-in install offered"; });
        usb = std::make_unique<bl::UsbStick>(*state);
        medium->MOUNT_USB_STICK = [this](bool connected) {
            return usb->MOUNT_USB_STICK(connected);
        };
        usb->RefreshMedium = [this] {
            ++refreshes;
            medium->MB_RefreshSBClick();
        };

        transfer = std::make_unique<SettingsTransfer>(*session, connection, texts, prompts);
        ImageInstallControls ic;
        ic.DragDropPanel2 = &panel;
        ic.ST_mbinstall = &ST_mbinstall;
        std::copy(std::begin(icons), std::end(icons), ic.MB_img);
        std::copy(std::begin(steps), std::end(steps), ic.MB_step);
        ic.LBL_MB_transf = &LBL_MB_transf;
        ic.MB_PBar_percento = &bar;
        ic.MB_LB_percento = &percent;
        ic.MB_chkboxCOPY = &copyBox;
        ic.MB_chkbox5 = &defaultBox;
        ic.MB_chkbox6 = &rebootBox;
        ic.HelpLabel = &helpLabel;
        reboots = std::make_unique<Reboots>(*session, prompts, texts, connection,
                                            &payloadBytesByResource);
        reboots->SoftRebootWaitMs = 5000;

        zip.OnError = [this](archive::TArchiveComponent &, const std::string &text) {
            archiveMessages << qs(text);
        };
        unzip.OnError = zip.OnError;
        backup = std::make_unique<ImageBackup>(*state, zip, unzip, [this](const QString &proposed) {
            proposedArchives << proposed;
            return prompts.saveFile("save", proposed, "*.blz");
        });
        backup->ProgramDir = work.filePath("prog");
        backup->MB_chkbox5 = &defaultBox;

        ImageInstallHooks hooks;
        hooks.BACKUP_SETTINGS = transfer->backupHook();
        hooks.RESTORE_SETTINGS = transfer->restoreHook();
        hooks.setImageBitmap = [](QLabel *, int) {};
        hooks.RIAVVIASOFT = [this] {
            ++softReboots;
            reboots->RIAVVIASOFT();
        };
        hooks.Multiboot_Restore = [this](const QString &f) { backup->Multiboot_Restore(f); };
        hooks.DragDropPanel1FileDropped = [](QObject *, int, int, const QString &) {
            ADD_FAILURE() << "a file handed to the Flash page";
        };
        install = std::make_unique<ImageInstall>(
            *state, ic, std::move(hooks), [this](const QString &r) { return payload(r); },
            lastImageDir);
    }

    // A multiboot backup archive of a small image folder (Image.info naming `name`, the test
    // start-up script, a go script), its tar packed by the host's tar.
    QString smallImageBackup(const QString &name) {
        const QString dir = work.filePath("backup-tree-" + name);
        writeHostFile(dir + "/Image.info", "name=" + name.toLatin1() + "\n");
        writeHostFile(dir + "/etc/init.d/rcS", kTestRcS, 0755);
        writeHostFile(dir + "/go", "#!/bin/sh\n", 0755);
        const QString tar = work.filePath("backup-tar-" + name + "/imgbkp");
        QDir().mkpath(QFileInfo(tar).absolutePath());
        runTool("tar", {"-cf", tar, "-C", dir, "."});
        zip.Overwrite = true;
        zip.SetSignature(archive::kMultibootBackupSignature);
        zip.SetImageName(name.toLatin1().toStdString());
        zip.ImageSize = static_cast<std::int32_t>(QFileInfo(tar).size());
        const QString out = work.filePath(name + ".blz");
        EXPECT_TRUE(zip.Compress(out.toStdString(), {tar.toStdString()}, ""));
        return out;
    }

    // The payloads, with replacements a test puts in.
    QByteArray payload(const QString &resource) {
        const auto it = payloadOverrides.find(resource);
        return it != payloadOverrides.end() ? it->second : payloadBytesByResource(resource);
    }

    // The medium search, as the section button runs it.
    void search() {
        medium->SB_MultibootClick();
        ASSERT_TRUE(prompts.exceptions.isEmpty()) << str(prompts.exceptions.join("|"));
    }
    // The name dialog: the proposed name kept (empty `name`) or replaced.
    void answerName(const QString &name = QString(), bool replace = false) {
        prompts.modalActions.push_back([this, name, replace](QDialog *) {
            proposedNames << wait.ImageNameEdit->text();
            if (replace)
                wait.ImageNameEdit->setText(name);
            return true;
        });
    }
    void drop(const QString &file) {
        click([&] { install->DragDropPanel2FileDropped(&panel, 0, 0, file); });
    }
    int stepState(int step) const {
        const QVariant v = icons[step]->property("stepState");
        return v.isValid() ? v.toInt() : -1;
    }
    std::string mediumFile(Medium m, const std::string &rel) const {
        return readHost(box->mediumDir(m) + "/" + rel);
    }
    bool mediumHas(Medium m, const std::string &rel) const {
        return QFileInfo::exists(qs(box->mediumDir(m) + "/" + rel)) ||
               QFileInfo(qs(box->mediumDir(m) + "/" + rel)).isSymLink();
    }
    static std::string readHost(const std::string &path) {
        return readHostFile(qs(path)).toStdString();
    }
    BootMenu menuOn(Medium m) const {
        const BootMenuParse p =
            ParseLcdmenuConf(readHostFile(qs(box->mediumDir(m)) + "/tools/lcdmenu.conf"));
        EXPECT_TRUE(p.menu.has_value()) << str(p.problem);
        return p.menu.value_or(BootMenu{});
    }
    // The lines the box sent back, joined again where a packet ended inside a line, that start
    // with `start` (the echoes of the commands sent).
    QStringList sent(const QString &start) const {
        QString transcript;
        for (const QString &l : lines)
            transcript += l.endsWith(u'\r') ? l.chopped(1) + u'\n' : l;
        // The prompt (with the terminal query the box's shell adds) ends a line too.
        transcript.replace("BL>\x1b[6n", "\n");
        transcript.replace("BL>", "\n");
        QStringList r;
        for (const QString &l : transcript.split(u'\n'))
            if (l.startsWith(start))
                r << l.trimmed();
        return r;
    }
    // Whether the box's answers, joined again, hold `text`.
    bool transcriptHas(const QString &text) const {
        QString transcript;
        for (const QString &l : lines)
            transcript += l;
        return transcript.contains(text);
    }
    // Whether one of those lines holds `text`.
    bool sentLine(const QString &start, const QString &text) const {
        return !sent(start).filter(text).isEmpty();
    }
    QStringList errorTexts() const {
        QStringList r;
        for (const auto &m : prompts.messages)
            if (m.kind == MsgKind::Error)
                r << m.text;
        return r;
    }

    TSimpleWaitForm simpleWait{texts};
    QWidget page;
    QListWidget LB_inflash, LB_img;
    QLabel ST_immagini, ST_MBfreeSpace, ST_mbinstall, LBL_MB_transf, percent, helpLabel;
    QLabel *icons[6] = {};
    QLabel *steps[6] = {};
    QProgressBar bar;
    QCheckBox copyBox, defaultBox, rebootBox;
    TDragDropPanel panel;
    QString lastImageDir;
    std::map<QString, QByteArray> payloadOverrides;
    archive::TZip zip;
    archive::TUnZip unzip;
    QStringList archiveMessages, proposedNames, proposedArchives;
    int refreshes = 0;
    int softReboots = 0;

    std::unique_ptr<MultibootState> state;
    std::unique_ptr<MultibootMedium> medium;
    std::unique_ptr<bl::UsbStick> usb;
    std::unique_ptr<SettingsTransfer> transfer;
    std::unique_ptr<ImageInstall> install;
    std::unique_ptr<Reboots> reboots;
    std::unique_ptr<ImageBackup> backup;
};

} // namespace bl::test
