#pragma once
// The Image.info file of an image folder, written over FTP with its result checked on the box.
#include <QString>

namespace bl {

class Session;

// Writes "name=" + name + LF (Latin-1) into folder + "/Image.info" over FTP: the text goes up as
// "Image.info.new" beside it and is then moved over the old file, so a failure leaves the old
// Image.info as it was. False when the box reported a failure (the new file is removed again).
bool WriteImageInfo(Session &session, const QString &folder, const QString &name);

} // namespace bl
