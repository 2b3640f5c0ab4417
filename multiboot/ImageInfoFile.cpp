#include "multiboot/ImageInfoFile.h"
#include "core/TempFolder.h"
#include "link/BoxShell.h"
#include "link/LinkErrors.h"
#include "link/Session.h"
#include "link/WebRequest.h"

#include <QByteArray>
#include <QFile>

namespace bl {

bool WriteImageInfo(Session &session, const QString &folder, const QString &name) {
    const QByteArray bytes = "name=" + name.toLatin1() + '\n';
    const QString local = session.Temp().file(QStringLiteral("Image.info"));
    QFile file(local);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        return false;
    file.close();
    const QString target = folder.endsWith(u'/') ? folder + QStringLiteral("Image.info")
                                                 : folder + QStringLiteral("/Image.info");
    const QString fresh = target + QStringLiteral(".new");
    BoxShell shell(session);
    try {
        session.IdFTP1.Put(local, fresh);
    } catch (const FtpError &) {
        shell.RunOk(QStringLiteral("rm -rf ") + ShellQuote(fresh));
        return false;
    }
    if (shell.RunOk(QStringLiteral("mv -f ") + ShellQuote(fresh) + QStringLiteral(" ") +
                    ShellQuote(target)))
        return true;
    shell.RunOk(QStringLiteral("rm -rf ") + ShellQuote(fresh));
    return false;
}

} // namespace bl
