#pragma once

#include "BatchWork.h"

#include <QString>
#include <QStringList>

namespace kuz {

// Connects, lists the targets and processes them as the options say. Returns the exit status
// (0 every target succeeded, 1 one failed); throws UsageError for a target that does not exist
// and std::runtime_error when a connection cannot be opened.
int runHeadlessBatch(const BatchWork& work, const QString& program, const QStringList& arguments,
                     const BatchStreams& streams);

// The whole command: reads the arguments after the program name and runs. Returns the exit
// status; usage and connection errors are printed to standard error and give 2.
int kuzbatchMain(const QString& program, const QStringList& arguments);

} // namespace kuz
