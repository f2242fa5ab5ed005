// The reader of --databases-file FILE, through the command line that takes it: any file
// gives targets or is refused with a message; no target is empty or named twice.
#include "BatchOptions.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kuzfuzz::InputFile file("databases.txt");
    file.write(data, size);
    const QStringList arguments{
        QStringLiteral("--server"),         QStringLiteral("db1"),
        QStringLiteral("--databases-file"), QString::fromStdString(file.path().string()),
        QStringLiteral("--script"),         QStringLiteral("run.sql")};
    try {
        const kuz::BatchOptions options = kuz::parseBatchOptions(arguments, 2026);
        kuzfuzz::check(!options.databases.isEmpty(), "no target and no refusal");
        for (const QString& name : options.databases) {
            kuzfuzz::check(!name.isEmpty(), "an empty target");
            kuzfuzz::check(options.databases.count(name) == 1, "a target named twice");
        }
    } catch (const kuz::UsageError&) {
        // Refused with the text kuzbatch prints.
    }
    return 0;
}
