#include "FlashBoxFixture.h"
#include "link/WebRequest.h"

namespace bl::test {

namespace {
const QString Enigma = QStringLiteral("/var/tuxbox/config/enigma/");
bool channelList(const QString &name) {
    return (name.contains("bouquet") || name.contains("service")) && !name.contains("bak") &&
           !name.contains("org");
}
} // namespace

// Stand-ins for the settings section's routines: satellites.xml and the channel lists, both ways.
void FlashBox::wireSettings() {
    run->BACKUP_SETTINGS = [this](const QString &dir, QProgressBar *bar, QLabel *label, bool) {
        ++backups;
        QDir d(dir);
        for (const QString &f : d.entryList(QDir::Files | QDir::Hidden))
            d.remove(f);
        session->GetRemoteDirLIST("/var/etc/");
        if (session->RemoteList.contains("satellites.xml"))
            session->IdFTP1.Get("/var/etc/satellites.xml", d.filePath("satellites.xml"));
        session->GetRemoteDirLIST(Enigma);
        for (const QString &name : session->RemoteList)
            if (channelList(name))
                session->IdFTP1.Get(Enigma + name, d.filePath(name));
        bar->setValue(100);
        label->setText("100");
    };
    run->RESTORE_SETTINGS = [this](const QString &dir, const QString &root, QProgressBar *bar,
                                   QLabel *label, QLabel *status, bool, bool, bool) {
        ++restores;
        status->setText("deleteOldSettings");
        for (const char *pattern : {"var/etc/satellites.xml", "var/tuxbox/config/enigma/*bouquet*",
                                    "var/tuxbox/config/enigma/*service*"}) {
            session->Channel.TelnetString("rm -rf " + root + pattern, true);
            session->Channel.WaitPrompt(0);
        }
        QDir d(dir);
        if (d.exists("satellites.xml"))
            session->IdFTP1.Put(d.filePath("satellites.xml"), root + "var/etc/satellites.xml");
        for (const QString &name : d.entryList(QDir::Files))
            if (channelList(name))
                session->IdFTP1.Put(d.filePath(name), root + "var/tuxbox/config/enigma/" + name);
        bar->setValue(100);
        label->setText("100 %");
        status->clear();
    };
}

} // namespace bl::test
