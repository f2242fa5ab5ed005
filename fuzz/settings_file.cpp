// The settings file reader: any file is read without a crash, and a value read is never
// longer than a profile value may be.
#include "FuzzInput.h"
#include "ProfileFile.h"
#include "Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kuzfuzz::InputFile file("KUZUtilSQL.INI");
    const kuz::ProfileFile profile(file.write(data, size));
    for (const QString& key :
         {kuz::settings::keyAuthentication, kuz::settings::keyServer, kuz::settings::keyUser,
          kuz::settings::keyPassword, kuz::settings::keyReportYear}) {
        const QString value = profile.readString(kuz::settings::section, key, QString());
        kuzfuzz::check(value.size() <= kuz::ProfileFile::maxValueLength, "a value too long");
    }
    return 0;
}
