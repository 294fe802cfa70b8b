// Text conversion speed: Char_ConvertString against glibc iconv, UTF-8 and CP932 to UTF-16, on the same corpus.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Library/Main/DxChar.h"

namespace {

// A mixed Japanese and ASCII text of about 300 KB in UTF-8, the same on every run, and its CP932 form. Every
// character is one that CP932 has.
struct Corpus {
    // The corpus in UTF-8, without its terminator.
    std::string Utf8;
    std::string Cp932;
    // Counts the UTF-16 units generated, before the terminator. The check below requires both
    // encoded forms to have exactly this many characters.
    std::size_t Characters = 0;

    Corpus() {
        const std::u16string kanji = u"日本語文字変換速度試験会社学校先生時間東京大阪今日明日勇者魔王村城森洞窟宝箱";
        const char* words[] = {"the", "hero", "opens", "a", "chest", "HP", "MP", "Lv", "100", "Gold", "OK", "save"};
        // A fixed seed, so every run builds the same corpus.
        std::mt19937 random(20240601);
        std::u16string text;
        // Stops once at least 120000 units exist, so the last piece can push the count a few past.
        while (text.size() < 120000) {
            // Picks one of five kinds of piece: hiragana, katakana, kanji from the list above, an
            // ASCII word between spaces, or a break.
            switch (random() % 5) {
                case 0:
                    // Adds 2 to 7 characters, the highest being 0x3041 + 82 = 0x3093.
                    for (int i = 0, n = 2 + static_cast<int>(random() % 6); i < n; ++i)
                        text += static_cast<char16_t>(0x3041 + random() % 83);  // hiragana
                    break;
                case 1:
                    for (int i = 0, n = 2 + static_cast<int>(random() % 5); i < n; ++i)
                        text += static_cast<char16_t>(0x30A1 + random() % 86);  // katakana
                    break;
                case 2:
                    // Adds 1 to 3 kanji, each one unit of the list.
                    for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i)
                        text += kanji[random() % kanji.size()];
                    break;
                case 3: {
                    // Each ASCII byte widens to one UTF-16 unit.
                    const char* w = words[random() % (sizeof words / sizeof words[0])];
                    text += u' ';
                    while (*w) text += static_cast<char16_t>(*w++);
                    text += u' ';
                    break;
                }
                default:
                    // One time in three this adds a CR LF pair, which is two units; otherwise a
                    // Japanese comma.
                    text += (random() % 3 == 0) ? u"\r\n" : u"、";
                    break;
            }
        }
        Characters = text.size();
        // Appended so the -1 lengths passed below have an end to find.
        text += u'\0';
        // 1200, 65001 and 932 are the code page numbers of UTF-16, UTF-8 and CP932.
        Utf8 = Convert(text.data(), 65001);
        Cp932 = Convert(text.data(), 932);
        // Every character must survive both conversions. A count short of Characters means
        // something was dropped, and the run aborts rather than time a partial corpus.
        if (RaZod::Char_GetCharCount(Cp932.c_str(), 932) != static_cast<int>(Characters) ||
            RaZod::Char_GetCharCount(Utf8.c_str(), 65001) != static_cast<int>(Characters)) {
            std::fprintf(stderr, "bench_text: the corpus did not convert whole\n");
            std::abort();
        }
    }

    static std::string Convert(const char16_t* text, int format) {
        // The first pass, with a null output, only measures the bytes needed, terminator included.
        int size = RaZod::Char_ConvertString(text, -1, 1200, nullptr, RaZod::CHAR_MEASURE_SIZE, format);
        std::string out(static_cast<std::size_t>(size), '\0');
        RaZod::Char_ConvertString(text, -1, 1200, out.data(), static_cast<std::uint32_t>(size), format);
        out.pop_back();  // the terminator; c_str() supplies it
        return out;
    }
};

// Built once on first use and shared by all four benchmarks.
const Corpus& TheCorpus() {
    static const Corpus corpus;
    return corpus;
}

void ConvertOurs(benchmark::State& state, const std::string& source, int format) {
    // Room for Characters units and the terminator, with spare.
    std::vector<char16_t> out(TheCorpus().Characters + 16);
    const auto size = static_cast<std::uint32_t>(out.size() * sizeof(char16_t));
    for (auto _ : state) {
        int written = RaZod::Char_ConvertString(source.c_str(), -1, format, out.data(), size, 1200);
        benchmark::DoNotOptimize(written);
        // Makes the written output count as used.
        benchmark::ClobberMemory();
    }
    // Counted in source bytes, which are the same for ours and iconv on a given input, so their
    // rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

void ConvertIconv(benchmark::State& state, const std::string& source, const char* codePage) {
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    std::vector<char16_t> out(TheCorpus().Characters + 16);
    for (auto _ : state) {
        // Resets the conversion state so each iteration starts fresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(source.c_str());
        // The terminator is fed in as well.
        std::size_t inLeft = source.size() + 1;
        char* op = reinterpret_cast<char*>(out.data());
        std::size_t outLeft = out.size() * sizeof(char16_t);
        std::size_t r = iconv(cd, &in, &inLeft, &op, &outLeft);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

void BM_ConvertUtf8ToUtf16(benchmark::State& state) { ConvertOurs(state, TheCorpus().Utf8, 65001); }
void BM_ConvertCp932ToUtf16(benchmark::State& state) {
    RaZod::Char_BuildCodeTable(932);  // the tables are built once per run, outside the timing
    ConvertOurs(state, TheCorpus().Cp932, 932);
}
void BM_IconvUtf8ToUtf16(benchmark::State& state) { ConvertIconv(state, TheCorpus().Utf8, "UTF-8"); }
// Uses the same source strings as the two benchmarks above, so each pair converts identical bytes.
void BM_IconvCp932ToUtf16(benchmark::State& state) { ConvertIconv(state, TheCorpus().Cp932, "CP932"); }

}  // namespace

BENCHMARK(BM_ConvertUtf8ToUtf16);
BENCHMARK(BM_ConvertCp932ToUtf16);
BENCHMARK(BM_IconvUtf8ToUtf16);
BENCHMARK(BM_IconvCp932ToUtf16);

BENCHMARK_MAIN();
