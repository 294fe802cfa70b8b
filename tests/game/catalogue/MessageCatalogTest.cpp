// Tests of the message catalogue: look-ups in both languages, misses, other language values, the result ring
// and look-ups from several threads.
#include "game/catalogue/MessageCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "game/catalogue/CatalogueTable.h"
#include "game/shell/ShellSettings.h"
#include "tests/game/catalogue/CatalogueTestText.h"

namespace Game {
namespace {

// The text both look-up functions answer on a miss, in UTF-8 here and as u"<ERROR STRING>" from
// LocalizeText.
constexpr char Error[] = "<ERROR STRING>";

// Writes the shared UiLanguage through std::atomic_ref, so the store is atomic when another thread
// flips the language in the last test.
void SetLanguage(int language) {
    std::atomic_ref<int>(UiLanguage).store(language);
}

// Saves UiLanguage before each test and restores it after, so tests that switch the language leave
// it as they found it.
class MessageCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = UiLanguage; }
    void TearDown() override { SetLanguage(saved_); }
    int saved_ = 0;
};

// One key with the UTF-8 text expected in each language; row only labels failures.
struct LookupCase {
    const char* row;  // for the failure message
    std::u16string key;
    const char* japanese;  // the Japanese text shown (UTF-8): the key, unless the row words it its own way
    const char* english;
};

// Checks one key in both languages through both functions.
void CheckLookup(const LookupCase& c) {
    SCOPED_TRACE(std::string("row ") + c.row);
    SetLanguage(0);
    EXPECT_STREQ(LocalizeTextUtf8(c.key), c.japanese);
    EXPECT_EQ(std::u16string(LocalizeText(c.key)), CatalogueTestText::Utf16(c.japanese));
    SetLanguage(1);
    EXPECT_STREQ(LocalizeTextUtf8(c.key), c.english);
    EXPECT_EQ(std::u16string(LocalizeText(c.key)), CatalogueTestText::Utf16(c.english));
}

// One or more rows from each group. Keys must match exactly, including trailing blanks and line
// breaks, and several rows answer the key itself in both languages.
TEST_F(MessageCatalogTest, SampleRowsOfEveryGroupInBothLanguages) {
    const LookupCase cases[] = {
        // Packing-tool texts and the locale notice keep their key in English.
        {"1", u"圧縮の初期化を失敗しました。", "圧縮の初期化を失敗しました。", "圧縮の初期化を失敗しました。"},
        {"16", u"%sの書き込み成功\n", "%sの書き込み成功\n", "%sの書き込み成功\n"},
        {"36", u"This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\nYour System Locale => %s",
         "This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\nYour System Locale => %s",
         "This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\nYour System Locale => %s"},
        // Start-up.
        {"24", u"Main 初期化開始\n", "Main 初期化開始\n", "Main initialization started\n"},
        {"38", u"□ ", "□ ", "|"},
        {"39", u"■ ", "■ ", "/"},
        {"41", u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
         "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s",
         "The following game data folder was not found. Start-up is aborted.\r\n\r\n %s"},
        {"47", u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
         "<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
         "<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
        // Value descriptions, files, key names.
        {"60", u"Ev[%2d]のSelf%d", "Ev[%2d]のSelf%d", "Ev[%2d]'s Self%d"},
        {"126", u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
         "%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。",
         "Could not write to %s.\r\nPlease check the access rights."},
        {"136", u"左Ctrl", "左Ctrl", "Left Ctrl"},
        {"138", u"←", "←", "←"},
        {"141", u"↓", "↓", "↓"},
        {"144", u"；", "；", ";"},
        {"146", u"＼", "＼", "\\"},
        {"147", u"，", "，", ","},
        {"162", u"ｶﾀｶﾅ･ひらがな", "ｶﾀｶﾅ･ひらがな", "Katakana/Hiragana"},
        {"180", u"比較シード保存 %d", "比較シード保存 %d", "比較シード保存 %d"},
        {"188", u"ボタン1", "ボタン1", "Button 1"},
        {"207", u"ボタン20", "ボタン20", "Button 20"},
        {"208", u"Meiryo", "Meiryo", "MS Gothic"},
        // Debug window, overlay and caption.
        {"230", u"■V%d-%.2i:%5d(%s)", "■V%d-%.2i:%5d(%s)", "* V%d-%.2i:%5d(%s)"},
        {"250", u"★", "★", "*"},
        {"251", u"■", "■", "@"},
        {"253", u" Evｽﾀｯｸ ", " Evｽﾀｯｸ ", " Ev Stack "},
        {"271", u"行 %d 】", "行 %d 】", "Line %d ]"},
        // Errors of the game rules.
        {"289", u"エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました",
         "エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました",
         "Error: Tried to move character %d off the map [X%d Y%d](Map%d)"},
        {"414", u"ＭＳ ゴシック", "ＭＳ ゴシック", "MS UI Gothic"},
        {"420", u"【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！",
         "【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！",
         "[Error] The file given with \\i,\\iS,\\img,\\imgS was not found!"},
        {"452", u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n",
         "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n",
         "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n"},
        {"453", u"Start_Window_Scale[x0.1%]=%d\n", "Start_Window_Scale[x0.1%]=%d\n", "Start_Window_Scale[x0.1]=%d\n"},
        {"476", u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています",
         "【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています",
         "[%s] Error: Reading type %d, data number %d, which does not exist"},
        // Value names, data checks and watch texts.
        {"563", u"◆ 以下 ｷｰｺﾝﾌｨｸﾞ ◆", "◆ 以下 ｷｰｺﾝﾌｨｸﾞ ◆", "<Key Config Below>"},
        {"598", u"再生中BGM音量[%]", "再生中BGM音量[%]", "Playing BGM volume[%]"},
        {"639", u" -----", " -----", " -----"},
        {"676", u"■ファイル %s (分割 %d,%d)が見つかりません\n", "■ファイル %s (分割 %d,%d)が見つかりません\n", "File Read Error"},
        {"678", u"エラー：\\v[の「]」が見つかりません", "エラー：\\v[の「]」が見つかりません", "Error: The ] of \\v[ was not found"},
        {"710", u";", ";", ";"},
        {"719", u"コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。",
         "コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。",
         "Exception : \"%s\" is broken.\r\nIt restored the common event to %dth."},
        {"720", u"# PictureWatch=> %d <%s>", "# PictureWatch=> %d <%s>", "# PictureWatch=> %d <%s>"},
        {"725", u"Delay Reset", "Delay Reset", "Reset Delay"},
        {"726", u"D", "D", "D"},
        {"729", u"# ValWatch=>  %d = %s", "# ValWatch=>  %d = %s", "# ValWatch=> %d=%s"},
    };
    for (const LookupCase& c : cases) CheckLookup(c);
}

// Here the Japanese column differs from the key: callers keep passing the source text and the
// table supplies the reworded one.
TEST_F(MessageCatalogTest, AdviceAndProgramNameFitThisSystemInBothLanguages) {
    // Callers pass the source texts; what they get names this program "Game" and gives advice that works here.
    const LookupCase cases[] = {
        {"30", u"起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。",
         "起動に失敗しました。\r\nすでにGameが実行されている可能性があります。\r\n\r\n※画面上にもGameのウィンドウが見当たらない場合は、\r\n　システムモニターなどで実行中のGameプロセスを探して終了してください。",
         "Failed to start.\r\nGame may already be running.\r\n\r\n* If you cannot find the Game window on the screen either,\r\n  find the running Game process in a system monitor and end it."},
        {"44", u"以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
         "以下の暗号化データは、現在の Game では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s",
         "The following encrypted data is of an unknown version\r\nthat the current Game cannot run, and cannot be read.\r\nStart-up is aborted.\r\n\r\n %s"},
        {"625", u"[読]Game.exeバージョン(x100)", "[読]Gameバージョン(x100)", "[R]Game version(x100)"},
        {"674", u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。",
         "ゲームフォルダのファイルを読み書きできるか（アクセス権限）を確認してください。",
         "Check that the files in the game folder can be read and written."},
    };
    for (const LookupCase& c : cases) CheckLookup(c);
    // No row still names the program file or advice of the other system, in either language.
    const std::string_view foreign[] = {"Game.exe", "Vista", "Ctrl+Alt+Del", "タスクマネージャ", "Task Manager",
                                        "管理者として実行", "Run as administrator"};
    // Walks the table itself rather than looking up, so both columns of every row are checked, not
    // just the samples above.
    for (const CatalogueRow& row : CatalogueTable)
        for (std::string_view text : {row.japaneseUtf8, row.englishUtf8})
            for (std::string_view word : foreign)
                EXPECT_EQ(text.find(word), std::string_view::npos) << row.keyUtf8 << " says " << word;
}

// Each row must answer its own column through both functions, and its UTF-8 and UTF-16 columns
// must hold the same text. ASSERT stops at the first bad row, which the key in the message names.
TEST_F(MessageCatalogTest, EveryRowAnswersItsOwnColumnInEachLanguage) {
    // A row added or removed without updating CATALOGUE_ROW_COUNT fails here first.
    ASSERT_EQ(CatalogueTable.size(), static_cast<std::size_t>(CATALOGUE_ROW_COUNT));
    for (int language : {0, 1}) {
        SetLanguage(language);
        for (const CatalogueRow& row : CatalogueTable) {
            std::u16string_view wide = language == 0 ? row.japanese : row.english;
            std::string_view narrow = language == 0 ? row.japaneseUtf8 : row.englishUtf8;
            ASSERT_EQ(std::u16string_view(LocalizeText(std::u16string(row.key))), wide) << row.keyUtf8;
            ASSERT_EQ(std::string_view(LocalizeTextUtf8(std::u16string(row.key))), narrow) << row.keyUtf8;
            ASSERT_EQ(CatalogueTestText::Utf16(std::string(narrow)), wide) << row.keyUtf8;
        }
    }
}

// adjacent_find looks for the first neighbouring pair whose keys are not strictly increasing, so
// both an out-of-order pair and a repeated key fail.
TEST_F(MessageCatalogTest, TableIsSortedWithDistinctKeys) {
    EXPECT_TRUE(std::adjacent_find(CatalogueTable.begin(), CatalogueTable.end(), [](const auto& a, const auto& b) {
                    return !(a.key < b.key);
                }) == CatalogueTable.end());
}

// Look-ups match the key exactly, with no trimming and no folding of width, blanks or line breaks,
// and the empty key is a miss in both languages.
TEST_F(MessageCatalogTest, NearMissesAndEmptyKeyAreNotFound) {
    const std::u16string misses[] = {
        u"",
        u"エラー ",                      // trailing blank added to row 31
        u" エラー",                      // leading blank
        u"ＭＳ　ゴシック",               // ideographic space where row 414 has a blank
        u"MS ゴシック",                  // half-width letters where row 414 has full-width ones
        u"ｴﾗｰ",                          // half-width katakana for row 31
        u"%sに書き込めませんでした。\nアクセス権限などをご確認下さい。",  // \n where row 126 has \r\n
        u"Main 初期化開始",              // row 24 without its line break
        u"no such text",
    };
    for (int language : {0, 1}) {
        SetLanguage(language);
        for (const std::u16string& key : misses) {
            SCOPED_TRACE(CatalogueTestText::Utf8(key));
            EXPECT_STREQ(LocalizeTextUtf8(key), Error);
            EXPECT_EQ(std::u16string(LocalizeText(key)), u"<ERROR STRING>");
        }
    }
}

// Only 0 and 1 select a column: 2, -1, 7 and 1000 all miss, even for a key in the table. The last
// lines show the same key is found again once the language is valid.
TEST_F(MessageCatalogTest, LanguagesOtherThanJapaneseAndEnglishFindNothing) {
    for (int language : {2, -1, 7, 1000}) {
        SetLanguage(language);
        SCOPED_TRACE(language);
        EXPECT_STREQ(LocalizeTextUtf8(u"エラー"), Error);
        EXPECT_EQ(std::u16string(LocalizeText(u"エラー")), u"<ERROR STRING>");
        EXPECT_STREQ(LocalizeTextUtf8(u"New"), Error);
    }
    SetLanguage(1);
    EXPECT_STREQ(LocalizeTextUtf8(u"エラー"), "Error");
    EXPECT_EQ(std::u16string(LocalizeText(u"エラー")), u"Error");
    SetLanguage(0);
    EXPECT_STREQ(LocalizeTextUtf8(u"エラー"), "エラー");
}

TEST_F(MessageCatalogTest, SwitchingLanguageAffectsOnlyLaterLookups) {
    SetLanguage(0);
    // Both results are taken under language 0 before the switch and read again afterwards.
    const char16_t* japanese = LocalizeText(u"デバッグ");
    const char* japaneseUtf8 = LocalizeTextUtf8(u"デバッグ");
    SetLanguage(1);
    EXPECT_STREQ(LocalizeTextUtf8(u"デバッグ"), "Debug");
    EXPECT_EQ(std::u16string(LocalizeText(u"デバッグ")), u"Debug");
    // Earlier results stay as they were: the wide text for the whole run, the UTF-8 one until its slot returns.
    EXPECT_EQ(std::u16string(japanese), u"デバッグ");
    EXPECT_STREQ(japaneseUtf8, "デバッグ");
}

TEST_F(MessageCatalogTest, RingKeepsThirtyResultsAndMissesDoNotAdvanceIt) {
    SetLanguage(1);
    // The first 31 rows are used, so the table must hold at least that many.
    std::vector<const CatalogueRow*> rows;
    for (const CatalogueRow& row : CatalogueTable) rows.push_back(&row);
    std::vector<const char*> results;
    // Each found look-up is followed by a miss. If misses used slots, the sixty calls would wrap
    // the ring and the texts checked below would be overwritten.
    for (int i = 0; i < 30; ++i) {
        results.push_back(LocalizeTextUtf8(std::u16string(rows[i]->key)));
        EXPECT_STREQ(LocalizeTextUtf8(u"not in the catalogue"), Error);
    }
    // Thirty distinct slots, each still holding its own text.
    std::vector<const char*> sorted = results;
    // Sorting the pointers and checking that unique removes nothing shows the thirty addresses are
    // distinct.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Each slot still holds the English text of the row it was filled with, since no slot has been
    // reused yet.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(std::string_view(results[i]), rows[i]->englishUtf8) << i;
    // The 31st found look-up reuses the first one's slot.
    const char* again = LocalizeTextUtf8(std::u16string(rows[30]->key));
    // Thirty found look-ups fill the ring, so the next one returns results[0]'s address holding
    // the new row's text, while results[1] still holds row 1's.
    EXPECT_EQ(again, results[0]);
    EXPECT_EQ(std::string_view(results[0]), rows[30]->englishUtf8);
    EXPECT_EQ(std::string_view(results[1]), rows[1]->englishUtf8);
}

TEST_F(MessageCatalogTest, LookupsFromSeveralThreadsGetIntactTexts) {
    // Each round every thread makes one look-up and checks it before the next round starts: at most eight
    // found look-ups lie between a look-up and its check, well inside the ring's thirty.
    SetLanguage(1);
    constexpr int Threads = 8;
    constexpr int Rounds = 2000;
    std::barrier sync(Threads);
    // Failures are counted in an atomic and checked once on the main thread, after every thread
    // has joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                // Spreads the threads over different rows: e.g. thread 1 in round 2 reads index 97
                // + 26 = 123, modulo the table size.
                const CatalogueRow& row = CatalogueTable[(t * 97 + round * 13) % CatalogueTable.size()];
                const char* text = LocalizeTextUtf8(std::u16string(row.key));
                const char16_t* wide = LocalizeText(std::u16string(row.key));
                // The first wait makes every thread finish its look-ups before any check runs. The
                // second keeps all threads from starting the next round until every check is done.
                sync.arrive_and_wait();
                if (std::string_view(text) != row.englishUtf8 || std::u16string_view(wide) != row.english) ++failures;
                sync.arrive_and_wait();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(MessageCatalogTest, LookupsWhileTheLanguageChangesAnswerOneOfTheTwoTexts) {
    // The language flips freely on one thread while four readers look up in rounds (so that the ring never
    // wraps between a look-up and its check); every answer must be one of the row's two texts.
    constexpr int Readers = 4;
    constexpr int Rounds = 3000;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread switcher([&] {
        // Alternates 0 and 1 as fast as it can until stop is set, so the language may change
        // between any two calls, even between a reader's UTF-8 and wide look-up.
        for (int i = 0; !stop; ++i) SetLanguage(i % 2);
    });
    std::barrier sync(Readers);
    std::vector<std::thread> readers;
    for (int t = 0; t < Readers; ++t) {
        readers.emplace_back([&] {
            for (int round = 0; round < Rounds; ++round) {
                const char* text = LocalizeTextUtf8(u"確認");
                const char16_t* wide = LocalizeText(u"確認");
                sync.arrive_and_wait();
                // Each result is checked on its own, since the UTF-8 and the wide look-up of one
                // round may have seen different languages; a mixed or sentinel answer counts as a
                // failure.
                if (std::string_view(text) != "確認" && std::string_view(text) != "Confirm") ++failures;
                if (std::u16string_view(wide) != u"確認" && std::u16string_view(wide) != u"Confirm") ++failures;
                sync.arrive_and_wait();
            }
        });
    }
    for (auto& reader : readers) reader.join();
    // stop is set only after the readers have joined, so the flips go on through every round. The
    // switcher is joined before the check and before TearDown restores the language.
    stop = true;
    switcher.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace Game
