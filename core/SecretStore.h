#pragma once
#include <QString>

namespace bl {

// Protects stored secrets (the password line of the INI file) with a random per-user key kept
// outside the INI file, in a key file of mode 0600 created on first use.
class SecretStore {
public:
    static constexpr const char *Prefix = "BLSEC1:";

    explicit SecretStore(QString keyFile);
    // The default key file in the user's configuration folder.
    static QString defaultKeyFile();

    // One printable line holding the protected secret (never empty, also for an empty secret);
    // empty when no key could be had.
    QString protect(const QString &secret);
    // The secret of a protected line. A line without the prefix is a clear-text secret of an older
    // file and is given back as it stands. A protected line that cannot be opened (another user's
    // file, a damaged line) gives an empty text.
    QString unprotect(const QString &line);
    static bool isProtected(const QString &line);
    const QString &keyFile() const { return keyFile_; }

private:
    bool loadKey(bool createIfMissing);
    QString keyFile_;
    QByteArray key_;
};

} // namespace bl
