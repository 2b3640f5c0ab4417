/*
 * Encrypts a secret into one printable line and opens such lines again, using libsodium's
 * secretbox and a key file. Both directions go through loadKey, which keeps the key in key_ after
 * the first success, so later calls on the same object do not touch the file. Protecting may
 * create the key file; opening never does, since a new key could not open an existing line.
 */
#include "core/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl {

SecretStore::SecretStore(QString keyFile) : keyFile_(std::move(keyFile)) {}

QString SecretStore::defaultKeyFile() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("brimmerlode/secret.key"));
}

bool SecretStore::isProtected(const QString &line) {
    return line.startsWith(QLatin1String(Prefix));
}

bool SecretStore::loadKey(bool createIfMissing) {
    if (key_.size() == crypto_secretbox_KEYBYTES)
        return true;
    // Needed before the random calls below. It returns 1 when the library is already initialised,
    // so just a negative result is a failure.
    if (sodium_init() < 0)
        return false;
    QFile file(keyFile_);
    if (file.open(QIODevice::ReadOnly)) {
        // Asks for one byte more than a key holds, so a file that is too long fails the size check
        // instead of being cut to fit.
        QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
        if (key.size() != crypto_secretbox_KEYBYTES)
            return false;
        key_ = key;
        return true;
    }
    // A key file that exists but could not be opened is left alone: replacing it would make every
    // line protected with it unreadable.
    if (!createIfMissing || QFileInfo::exists(keyFile_))
        return false;
    QDir().mkpath(QFileInfo(keyFile_).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    const QByteArray name = QFile::encodeName(keyFile_);
    // O_EXCL makes this fail if another process has created the file since the check above, so its
    // key is not overwritten. A later call then reads that file.
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, key.constData(), static_cast<size_t>(key.size())) == key.size();
    // close comes first in the expression so that it runs even after a failed or short write.
    ok = (::close(fd) == 0) && ok;
    // A partial key file must not stay: the size check would reject it on each later load, and its
    // existence would block creating a new one.
    if (!ok) {
        ::unlink(name.constData());
        return false;
    }
    key_ = key;
    return true;
}

QString SecretStore::protect(const QString &secret) {
    if (!loadKey(true))
        return QString();
    const QByteArray plain = secret.toUtf8();
    // Layout is nonce (24 bytes), authentication tag (16), then the encrypted text. A secret of 3
    // bytes gives 43 bytes, which become 60 Base64 characters after the prefix.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A nonce must not repeat under one key, so each call draws a new one; the same secret
    // therefore gives a different line each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key_.constData()));
    return QLatin1String(Prefix) + QString::fromLatin1(out.toBase64());
}

QString SecretStore::unprotect(const QString &line) {
    if (!isProtected(line))
        return line;
    const QByteArray box = QByteArray::fromBase64(line.mid(int(strlen(Prefix))).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    // Malformed Base64 decodes to an empty array and stops here too. The length check also keeps
    // the unsigned subtractions below from wrapping; exactly 40 bytes is valid and means an empty
    // secret.
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) ||
        !loadKey(false))
        return QString();
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const auto *cipher = nonce + crypto_secretbox_NONCEBYTES;
    const auto cipherLen =
        static_cast<unsigned long long>(box.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(int(cipherLen - crypto_secretbox_MACBYTES), '\0');
    // The tag is verified before anything is decrypted, so a wrong key or a changed byte gives a
    // non-zero result.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), cipher,
                                   cipherLen, nonce,
                                   reinterpret_cast<const unsigned char *>(key_.constData())) != 0)
        return QString();
    return QString::fromUtf8(plain);
}

} // namespace bl
