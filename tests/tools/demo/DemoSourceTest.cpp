// The demo builder's reading of demo.txt: unset cells are empty, the demo's maps read back cell for cell, their
// autotiles carry the patterns the fill command writes, every plain cell has a chip in its tile set, and each map
// has a way out and no parallel page that shows a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "game/data/DataStream.h"
#include "game/data/MapData.h"
#include "game/interpreter/MapValueCommands.h"
#include "tools/demo/DemoSource.h"

namespace {

using DemoSource::DemoGame;

// Parses demo-format text held in a string, so a test can feed a short script without touching a
// file.
bool ReadText(const std::string& text, DemoGame& game, std::string& error) {
    std::istringstream in(text);
    return DemoSource::Read(in, game, error);
}

// Reads demo.txt from the demo folder of the source tree. A failed read is only recorded, and the
// possibly empty game is still returned, so the calling test's own assertions report what is
// missing.
DemoGame ReadDemo() {
    DemoGame game;
    std::ifstream in(std::string(RAZOD_SOURCE_DIR) + "/demo/demo.txt");
    std::string error;
    EXPECT_TRUE(in && DemoSource::Read(in, game, error)) << error;
    return game;
}

// Cells are stored with y varying fastest, then x, then layer. In a 3-wide, 2-high map, layer 1, x
// 2, y 0 is index (1*3+2)*2+0 = 10.
std::int32_t Cell(const DataWriter::MapContent& m, int layer, int x, int y) {
    return m.Cells[static_cast<std::size_t>((layer * m.Width + x) * m.Height + y)];
}

TEST(DemoSource, UnsetCellsAreEmptyOnEveryLayer) {
    DemoGame game;
    std::string error;
    // A 3-by-2 map with three layers gives 18 cells. The first fill sets layer 1, x 1..2, y 0 to
    // 8. The second sets layer 0, x 0, y 1 to 0.
    ASSERT_TRUE(ReadText("map \"MapData/A.mps\" \"A\" 0 3 2\nfill 1 1 0 2 1 8\nfill 0 0 1 1 1 0\n", game, error)) << error;
    ASSERT_EQ(game.Maps.size(), 1u);
    const DataWriter::MapContent& m = game.Maps[0].Content;
    ASSERT_EQ(m.Cells.size(), 18u);
    for (int layer = 0; layer < 3; ++layer)
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y) {
                // These are exactly the cells the two fills cover. Every other cell must hold
                // 100000, which this test takes as the empty value.
                const bool plain = (layer == 1 && y == 0 && x >= 1) || (layer == 0 && x == 0 && y == 1);
                // A value is a value: 8 stays 8 and 0 stays 0 (plain chip 0, not the empty cell).
                const std::int32_t expected = !plain ? 100000 : layer == 1 ? 8 : 0;
                EXPECT_EQ(Cell(m, layer, x, y), expected) << layer << " " << x << " " << y;
            }
}

TEST(DemoSource, BadLinesAreRefusedWithTheirNumber) {
    // The first fill names layer 3 of a three-layer map. The second puts a 2-wide block at x 1 of
    // a 2-wide map. Each error must begin with the number of the offending line, with blank lines
    // counted.
    const char* cases[][2] = {
        {"map \"M\" \"M\" 0 2 2\nfill 3 0 0 1 1 8\n", "2: fill"},
        {"map \"M\" \"M\" 0 2 2\nfill 0 1 1 2 1 8\n", "2: fill"},
        {"\n\nnonsense\n", "3: unknown line"},
        {"game \"open\n", "1: unclosed quote"},
    };
    for (const auto& [text, start] : cases) {
        DemoGame game;
        std::string error;
        EXPECT_FALSE(ReadText(text, game, error)) << text;
        // rfind at position 0 can only match at the start, so this checks that the error begins
        // with the expected text.
        EXPECT_EQ(error.rfind(start, 0), 0u) << error;
    }
}

TEST(DemoSource, TheDemosMapsReadBackCellForCell) {
    const DemoGame demo = ReadDemo();
    ASSERT_GE(demo.Maps.size(), 2u);
    for (const DemoSource::DemoMap& map : demo.Maps) {
        SCOPED_TRACE(map.File);
        const DataWriter::MapContent& m = map.Content;
        // Writes each map to its file image and parses it back through the game's own map loader,
        // which reads from the loaded buffer.
        Game::DataStream::LoadBuffer(DataWriter::BuildMapFile(m));
        Game::MapData read;
        ASSERT_TRUE(read.ParseMapImage());
        Game::DataStream::Release();
        ASSERT_EQ(read.settings.width, m.Width);
        ASSERT_EQ(read.settings.height, m.Height);
        ASSERT_EQ(read.layers.size(), 3u);
        // Counts the upper-layer cells and how many of them are empty. The check below needs more
        // than nine in ten to be empty: of 600 upper cells, at least 541.
        int upperEmpty = 0, upper = 0;
        for (int layer = 0; layer < 3; ++layer)
            for (int x = 0; x < m.Width; ++x)
                for (int y = 0; y < m.Height; ++y) {
                    const std::int32_t v = read.layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
                    ASSERT_EQ(v, Cell(m, layer, x, y)) << layer << " " << x << " " << y;
                    if (layer > 0) {
                        ++upper;
                        upperEmpty += v == Game::EmptyTileValue;
                    }
                }
        // The upper layers hold only what stands on the ground.
        EXPECT_GT(upperEmpty * 10, upper * 9) << upperEmpty << " of " << upper;
    }
}

TEST(DemoSource, TheDemosCellsNameChipsOfTheirTileSet) {
    const DemoGame demo = ReadDemo();
    for (const DemoSource::DemoMap& map : demo.Maps) {
        SCOPED_TRACE(map.File);
        const DataWriter::MapContent& m = map.Content;
        ASSERT_LT(static_cast<std::size_t>(m.TileSet), demo.TileSets.Sets.size());
        const std::size_t chips = demo.TileSets.Sets[static_cast<std::size_t>(m.TileSet)].Flags.size();
        for (std::size_t i = 0; i < m.Cells.size(); ++i) {
            const std::int32_t v = m.Cells[i];
            // Plain values below 100000 name chip v+32. Autotile values name chip v/100000-1, so
            // 250123 names chip 1.
            const std::size_t chip = v < 100000 ? static_cast<std::size_t>(v) + 32 : static_cast<std::size_t>(v / 100000 - 1);
            EXPECT_GE(v, 0) << "cell " << i;
            EXPECT_LT(chip, chips) << "cell " << i << " value " << v;
        }
    }
}

// An autotile cell's four digits are what the fill command writes around a filled block: each quarter's corner
// code from its vertical, horizontal and diagonal neighbours (outside the map counts as matching).
TEST(DemoSource, TheDemosAutotilesCarryTheFillCommandsPatterns) {
    const DemoGame demo = ReadDemo();
    int autotiles = 0;
    for (const DemoSource::DemoMap& map : demo.Maps) {
        SCOPED_TRACE(map.File);
        const DataWriter::MapContent& m = map.Content;
        for (int layer = 0; layer < 3; ++layer)
            for (int x = 0; x < m.Width; ++x)
                for (int y = 0; y < m.Height; ++y) {
                    // The autotile number is the value's multiple of 100000. Values under 200000
                    // give 0 or 1 and are skipped.
                    const std::int32_t a = Cell(m, layer, x, y) / 100000;
                    if (a < 2) continue;
                    // Neighbours are laid out row by row with dy outer, so the cell itself is
                    // grid[4]. A neighbour matches when it carries the same autotile number.
                    bool grid[9];
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            const bool outside = nx < 0 || ny < 0 || nx >= m.Width || ny >= m.Height;
                            grid[(dx + 1) + 3 * (dy + 1)] = outside || Cell(m, layer, nx, ny) / 100000 == a;
                        }
                    EXPECT_EQ(Cell(m, layer, x, y), a * 100000 + Game::AutotilePattern(grid)) << layer << " " << x << " " << y;
                    ++autotiles;
                }
    }
    // Keeps a demo with no autotiles from passing the check without testing anything.
    EXPECT_GT(autotiles, 0);
}

TEST(DemoSource, EachMapHasAWayOutAndNoParallelPageTalks) {
    const DemoGame demo = ReadDemo();
    for (const DemoSource::DemoMap& map : demo.Maps) {
        SCOPED_TRACE(map.File);
        bool transfer = false;
        for (const DataWriter::EventContent& e : map.Content.Events)
            for (const DataWriter::PageContent& p : e.Pages)
                for (const DataWriter::CommandContent& c : p.Script.Commands) {
                    // A command whose first two arguments are 130 and -1 counts as the map's way
                    // out. On pages with trigger 2, no command may have 101 as its first argument.
                    if (c.Args.size() >= 2 && c.Args[0] == 130 && c.Args[1] == -1) transfer = true;
                    if (p.Trigger == 2) {
                        EXPECT_NE(c.Args[0], 101) << e.Name;
                    }
                }
        EXPECT_TRUE(transfer);
    }
}

}  // namespace
