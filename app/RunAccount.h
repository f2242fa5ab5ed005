#pragma once

#include "FileDialog.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace kuz {

class RunAccountModel;
class RunRecord;

// The account of the last batch run: every database checked as it started, with its outcome
// (ok, failed, may have partly run, not run), its time, the rows the script changed and what
// the server said. Shown after each run and kept until the next one; closing it only hides it.
// "Copy" puts it on the clipboard as tab-separated lines, "Save as CSV" writes it to a file.
class RunAccount : public QWidget {
    Q_OBJECT
public:
    explicit RunAccount(QWidget* parent = nullptr);
    ~RunAccount() override;

    // Replaces what is shown with the run's record.
    void showRecord(const RunRecord& record);

    void copyToClipboard();
    // Asks for the file and writes it; a failure is shown in the error box.
    void saveAsCsv();

    RunAccountModel& model() { return *model_; }

private:
    RunAccountModel* model_ = nullptr;
    QLabel* summary_ = nullptr;   // RunAccountSummary: the counts and the run's time
    QTableView* grid_ = nullptr;  // RunAccountGrid: a row for each database
    QPushButton* copy_ = nullptr; // RunAccountCopy "Copy"
    QPushButton* save_ = nullptr; // RunAccountSave "Save as CSV..."
    FileDialog saveDialog_{FileDialog::Kind::Save, QStringLiteral("csv")};
};

} // namespace kuz
