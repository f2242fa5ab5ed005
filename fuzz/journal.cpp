// The journal reader of --resume: any file is read or refused with a message that names the
// file; never a crash.
#include "BatchJournal.h"
#include "FuzzInput.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kuzfuzz::InputFile file("run.journal");
    try {
        const kuz::JournalRecord record = kuz::readJournal(file.write(data, size));
        for (const kuz::JournalTarget& target : record.targets)
            for (const kuz::RunStep& step : record.steps)
                (void)record.state(target, step);
        (void)kuz::settingsThatDiffer(record, QJsonObject());
    } catch (const std::runtime_error& e) {
        kuzfuzz::check(std::string_view(e.what()).find(file.path().string()) !=
                           std::string_view::npos,
                       "a refusal that does not name the file");
    }
    return 0;
}
