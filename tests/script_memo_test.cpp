// The script memo with lines far longer than a screen: the memo keeps them as pieces to stay
// fast, and nothing that reads, edits, copies or undoes the text may notice.
#include "KuzApplication.h"
#include "MainWindow.h"
#include "ScriptEdit.h"
#include "support/Controls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <memory>

using namespace Qt::StringLiterals;

using namespace kuz;
using kuz::test::control;

namespace {

// A line of `size` characters with no blank, so it is cut at the piece length exactly.
QString digits(qsizetype size) {
    QString line;
    while (line.size() < size)
        line += QString::number(line.size() % 10);
    return line;
}

} // namespace

class ScriptMemoTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    ScriptEdit* memo = nullptr;
    static constexpr qsizetype piece = ScriptEdit::pieceLength;

private slots:
    void init() {
        window = std::make_unique<MainWindow>();
        window->show();
        memo = control<ScriptEdit>(*window, "Memo1");
        memo->setFocus();
    }
    void cleanup() { window.reset(); }

    void theTextComesBackAsGiven_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("blocks"); // how the memo holds it
        const QString blanks = QStringLiteral("(1, 'DEMİRBAŞ'), ").repeated(2000);
        QTest::newRow("short lines") << u"SELECT 1\r\nGO\r\n"_s << 3;
        QTest::newRow("a line of exactly one piece") << digits(piece) << 1;
        QTest::newRow("one character more") << digits(piece + 1) << 2;
        QTest::newRow("a long line with blanks, between short lines")
            << u"USE X\r\n"_s + blanks + u"\r\nGO"_s << 2 + 9;
        QTest::newRow("a long line of one word") << digits(5 * piece) << 5;
        // The cut falls between the two halves of a surrogate pair: it moves before the pair.
        QTest::newRow("a surrogate pair at the cut")
            << digits(piece - 1) + u"\U0001D11E"_s + digits(10) << 2;
        QTest::newRow("two long lines in a row")
            << digits(piece + 1) + u"\r\n"_s + digits(piece + 1) << 4;
        QTest::newRow("an empty line after a long one") << digits(piece + 1) + u"\r\n\r\n"_s << 4;
        // The text is read as it is held: a no-break space is no blank to it.
        QTest::newRow("a no-break space") << u"SELECT '\u00A0'"_s << 1;
    }
    void theTextComesBackAsGiven() {
        QFETCH(QString, text);
        QFETCH(int, blocks);
        window->memo().replace(text);
        QCOMPARE(window->memo().text(), text);
        QCOMPARE(memo->document()->blockCount(), blocks);
        // An appended line follows the long line, not its last piece.
        window->memo().appendLine(u"GO"_s);
        QCOMPARE(window->memo().text(),
                 text.isEmpty() || text.endsWith(u'\n') ? text + u"GO\r\n"_s : text + u"\r\nGO"_s);
    }

    // The cursor is put at the first cut of a 5,000-character line (position 4,096 of the
    // text), as the end of the first piece or the start of the second, or inside the second.
    void keysAtACutActOnTheText_data() {
        QTest::addColumn<int>("where"); // -1: end of the first piece; 0: start of the second
        QTest::addColumn<QTestEventList>("keys");
        QTest::addColumn<QString>("expected");
        const QString line = digits(5000);
        const auto keys = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTestEventList list;
            list.addKeyClick(key, modifiers);
            return list;
        };
        const auto then = [](QTestEventList list, const QString& typed) {
            list.addKeyClicks(typed);
            return list;
        };
        QTest::newRow("Backspace at the start of a piece")
            << 0 << keys(Qt::Key_Backspace) << QString(line).remove(piece - 1, 1);
        QTest::newRow("Delete at the end of a piece")
            << -1 << keys(Qt::Key_Delete) << QString(line).remove(piece, 1);
        QTest::newRow("Right at the end of a piece, then a letter")
            << -1 << then(keys(Qt::Key_Right), u"X"_s) << QString(line).insert(piece + 1, u'X');
        QTest::newRow("Left at the start of a piece, then a letter")
            << 0 << then(keys(Qt::Key_Left), u"X"_s) << QString(line).insert(piece - 1, u'X');
        QTest::newRow("a letter at the end of a piece")
            << -1 << then({}, u"X"_s) << QString(line).insert(piece, u'X');
        QTest::newRow("Enter at the end of a piece")
            << -1 << keys(Qt::Key_Return) << QString(line).insert(piece, u"\r\n"_s);
        QTest::newRow("Enter at the start of a piece")
            << 0 << keys(Qt::Key_Return) << QString(line).insert(piece, u"\r\n"_s);
        QTest::newRow("Enter inside a piece") << 10 << keys(Qt::Key_Enter, Qt::KeypadModifier)
                                              << QString(line).insert(piece + 10, u"\r\n"_s);
        QTest::newRow("Shift+Enter inside a piece") << 10 << keys(Qt::Key_Return, Qt::ShiftModifier)
                                                    << QString(line).insert(piece + 10, u"\r\n"_s);
        QTest::newRow("Shift+Right over the cut, then a letter")
            << -1 << then(keys(Qt::Key_Right, Qt::ShiftModifier), u"X"_s)
            << QString(line).replace(piece, 1, u"X"_s);
    }
    void keysAtACutActOnTheText() {
        QFETCH(int, where);
        QFETCH(QTestEventList, keys);
        QFETCH(QString, expected);
        const QString line = digits(5000);
        window->memo().replace(line);
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(memo->document()->findBlockByNumber(1).position() + where);
        memo->setTextCursor(cursor);
        keys.simulate(memo);
        QCOMPARE(window->memo().text(), expected);
        // What the keys did is one step back, and the line is whole again.
        while (memo->document()->isUndoAvailable() && window->memo().text() != line)
            memo->undo();
        QCOMPARE(window->memo().text(), line);
    }

    void undoAndRedoKeepALongLineWhole() {
        const QString line = digits(3 * piece);
        window->memo().replace(line);
        window->memo().replaceWithLine(u"SELECT 1"_s);
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->memo().text(), line);
        memo->redo();
        QCOMPARE(window->memo().text(), u"SELECT 1\r\n"_s);
        memo->undo();
        // Joining two pieces by deleting across the cut and undoing it keeps the line too.
        QTextCursor cursor(memo->document());
        cursor.setPosition(piece - 5);
        cursor.setPosition(piece + 5, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCOMPARE(window->memo().text(), QString(line).remove(piece - 5, 9));
        memo->undo();
        QCOMPARE(window->memo().text(), line);
    }

    void theClipboardCarriesLinesWhole() {
        const QString line = digits(2 * piece + 100);
        const QString text = u"SELECT 1\r\n"_s + line + u"\r\nGO"_s;
        window->memo().replace(text);
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"SELECT 1\n"_s + line + u"\nGO"_s);
        // A part that crosses a cut.
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(memo->document()->findBlockByNumber(2).position() - 3);
        cursor.setPosition(memo->document()->findBlockByNumber(2).position() + 2,
                           QTextCursor::KeepAnchor);
        memo->setTextCursor(cursor);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), line.mid(piece - 2, 4));
        // Pasting a long line with Windows line breaks cuts it into pieces and keeps it whole.
        QGuiApplication::clipboard()->setText(u"A\r\n"_s + line + u"\rB"_s);
        window->memo().clear();
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(window->memo().text(), u"A\r\n"_s + line + u"\r\nB"_s);
        QCOMPARE(memo->document()->blockCount(), 5);
        // One Ctrl+Z takes the whole paste back.
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->memo().text(), QString());
    }
};

int main(int argc, char** argv) {
    KuzApplication app(argc, argv);
    ScriptMemoTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "script_memo_test.moc"
