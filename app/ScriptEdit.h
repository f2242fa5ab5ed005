#pragma once

#include <QPlainTextEdit>

class QTextCursor;

namespace kuz {

// The script memo's editor. A QPlainTextEdit lays out a whole paragraph again on every change in
// it, so one line of a few megabytes (a generated INSERT) makes loading take seconds and every
// key wait as long. Neither Qt nor any packaged editor component lays out a long wrapped line
// lazily, so this editor keeps such a line as several blocks of the document, "pieces" of a
// few thousand characters each: a block whose format carries the piece mark continues the line
// of the block before it. The document's undo history keeps the marks with the text.
//
// Everything that reads or writes the script goes through script() and insertScript(), which
// join and cut the pieces; the keys and the clipboard treat the place between two pieces as no
// place at all, so the user sees one long wrapped line.
class ScriptEdit : public QPlainTextEdit {
    // Its own meta-object, so that findChild<ScriptEdit*> and qobject_cast tell it from any
    // other QPlainTextEdit (Qt 6.8 refuses findChild on a class without one).
    Q_OBJECT
public:
    // A line longer than this is cut into pieces; a piece ends after a blank found in its last
    // eighth, else at this length (never between the halves of a surrogate pair).
    static constexpr qsizetype pieceLength = 4096;

    explicit ScriptEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

    // The whole text, lines separated by "\n", each long line whole.
    QString script() const { return script(0, document()->characterCount() - 1); }
    // The text between two document positions, as script() gives it.
    QString script(int from, int to) const;
    // Inserts plain text ("\n" between lines) at the cursor, replacing its selection, as one
    // step of the undo history; long lines become pieces.
    static void insertScript(QTextCursor& cursor, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool handleKeyAtPieceEdge(QKeyEvent* event);
};

} // namespace kuz
