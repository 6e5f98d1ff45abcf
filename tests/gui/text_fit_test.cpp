// Cutting texts to a width: the table's fitting in its named font gives the same texts as
// measuring with the font's description, for Cyrillic, control bytes and very long texts, asked
// once and again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gui/harness.h"
#include "ui/tk/fonts.h"
#include "ui/tk/text_fit.h"

namespace portolan::test {
namespace {

class TextFit : public TkTest {};

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

TEST_F(TextFit, TheNamedFontCutsAsTheDescriptionDoes) {
    const tk::Obj description = tk::Obj::list({TABLE_FONT_FAMILY, TABLE_FONT.size});
    tk::TextFitter fitter(tk(), TABLE_FONT);
    EXPECT_EQ(tk().call({"font", "configure", TABLE_FONT.name, "-family"}), TABLE_FONT_FAMILY);
    const std::vector<std::string> texts = {
        "",
        "Да",
        "COM-пара не создана",
        "Насосная станция № 3 — резервный ввод",
        "tab\tline\nbell\x07nul-free\x01\x1f end",
        "ends in spaces then more          words",
        "Ёжик 🦔 emoji and combining é",
        repeat("Длинное имя строки ", 20),
        repeat("x", 3000),
        repeat("Щ", 2000),
    };
    const int widths[] = {0, 1, 12, 60, 114, 300, 5000};
    for (int round = 0; round < 2; ++round) {  // the second round asks what was remembered
        for (const std::string& text : texts) {
            for (const int width : widths) {
                SCOPED_TRACE(text.substr(0, 40) + " @" + std::to_string(width));
                const std::string expected = tk::fit_text(tk(), description, text, width);
                const std::string shown = fitter.fit(text, width);
                ASSERT_EQ(shown, expected);
                if (shown != text) {
                    ASSERT_TRUE(shown.ends_with(tk::ELLIPSIS));
                    ASSERT_TRUE(text.starts_with(shown.substr(0, shown.size() - 3)));
                }
            }
        }
    }
    // Texts enough to fill what it remembers many times over, then the first ones again.
    for (int i = 0; i < 20000; ++i) {
        fitter.fit("Устройство " + std::to_string(i), 114);
    }
    for (const std::string& text : texts) {
        EXPECT_EQ(fitter.fit(text, 60), tk::fit_text(tk(), description, text, 60));
    }
}

// A large table drawn twice: the first drawing fits more texts than one generation of what the
// fitter remembers holds, so the second finds many of them in the older generation. Every cell
// shows the same text both times.
TEST_F(TextFit, ATableLargerThanWhatIsRememberedIsDrawnAgainWithTheSameTexts) {
    tk::TextFitter fitter(tk(), TABLE_FONT);
    const tk::Obj font = tk::use_font(tk(), TABLE_FONT);
    struct Cell {
        std::string text;
        int width;
        std::string expected;
    };
    std::vector<Cell> cells;
    for (int row = 0; row < 2300; ++row) {
        // Names that fit their column and, every tenth row, one cut to it; addresses that fit.
        const std::string name = "Насос " + std::to_string(row) +
                                 (row % 10 == 0 ? ", резервный ввод северного корпуса" : "");
        const std::string host =
            "127.0." + std::to_string(row / 250) + "." + std::to_string(row % 250 + 1);
        for (Cell cell : {Cell{name, 112, ""}, Cell{host, 117, ""}}) {
            cell.expected = tk::fit_text(tk(), font, cell.text, cell.width);
            cells.push_back(std::move(cell));
        }
    }
    for (int drawing = 1; drawing <= 2; ++drawing) {
        std::size_t wrong = 0;
        for (const Cell& cell : cells) {
            if (fitter.fit(cell.text, cell.width) != cell.expected) {
                ADD_FAILURE_AT(__FILE__, __LINE__)
                    << "drawing " << drawing << ": " << cell.text << " @" << cell.width;
                if (++wrong == 5) {
                    return;
                }
            }
        }
    }
}

}  // namespace
}  // namespace portolan::test
