#include "app/TForm1.h"

namespace bl {

void TForm1::wireFlashSection() {}

} // namespace bl
