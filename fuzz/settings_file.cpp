// The settings file reader: any file is read or refused with a message naming the file and
// the line, and a value read is never longer than a profile value may be.
#include "FuzzInput.h"
#include "ProfileFile.h"
#include "Settings.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kuzfuzz::InputFile file("KUZUtilSQL.INI");
    const kuz::ProfileFile profile(file.write(data, size));
    try {
        for (const QString& key :
             {kuz::settings::keyAuthentication, kuz::settings::keyServer, kuz::settings::keyUser,
              kuz::settings::keyPassword, kuz::settings::keyReportYear}) {
            const QString value = profile.readString(kuz::settings::section, key, QString());
            kuzfuzz::check(value.size() <= kuz::ProfileFile::maxValueLength, "a value too long");
        }
    } catch (const std::runtime_error& e) {
        const std::string_view what = e.what();
        kuzfuzz::check(what.find(file.path().string() + ", line ") != std::string_view::npos,
                       "a refusal that does not name the file and the line");
    }
    return 0;
}
