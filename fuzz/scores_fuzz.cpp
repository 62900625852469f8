// scores.dat load, insert, save and reload. The input: a flag byte (bit 0:
// scores.dat exists; bit 1: the new score is 8 bytes rather than one), the
// score, the new entry's name up to an LF, and the rest as the file.
//   load    the ten rows are the file's 20 lines, by the line and number rules
//   insert  the entry goes above the first row whose score is strictly lower,
//           or nowhere; the result says which
//   save    when it went in, scores.dat is exactly the 20 lines of the new
//           table; when not, the file is as it was (or still missing)
//   reload  gives the saved table back, by the same rules
//   and nothing is left behind in the directory but scores.dat and its lock
#include <dirent.h>

#include <set>

#include "door/textfile.h"
#include "fuzz/fuzz_common.h"
#include "game/highscores.h"

namespace {

const char* const scoreFile = "scores.dat";
const char* const lockFile = "scores.dat.lock";

// Only an insertion that enters the table takes the lock: one that enters
// nothing creates nothing, not even the lock file.
const bool lockOnlyWhenTheEntryGoesIn = true;

struct Case {
    bool fileExists = false;
    intptr_t score = 0;
    std::string name;
    std::string file;
};

Case ParseInput(const uint8_t* data, size_t size)
{
    Case input;
    std::string bytes = InputBytes(data, size);
    if (bytes.empty()) return input;
    unsigned flags = static_cast<unsigned char>(bytes[0]);
    bytes.erase(0, 1);
    input.fileExists = flags & 1;
    size_t scoreBytes = flags & 2 ? 8 : 1;
    if (bytes.size() < scoreBytes) return input;
    if (scoreBytes == 1) {
        input.score = static_cast<signed char>(bytes[0]);
    } else {
        int64_t wide = 0;
        for (size_t i = 0; i < 8; ++i) wide |= static_cast<int64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        input.score = static_cast<intptr_t>(wide);
    }
    bytes.erase(0, scoreBytes);
    size_t end = bytes.find('\n');  // an alias never holds a line end
    input.name = bytes.substr(0, end);
    input.file = end == std::string::npos ? std::string() : bytes.substr(end + 1);
    return input;
}

HighScoreTable ReferenceLoad(bool exists, const std::string& file)
{
    HighScoreTable table;  // the default rows
    if (!exists) return table;
    std::vector<std::string> lines = ReferenceLines(file);
    for (size_t row = 0; row < 10; ++row) {
        table.rows[row].name = ReferenceLine(lines, 2 * row + 1);
        table.rows[row].score = ReadTextNumber(ReferenceLine(lines, 2 * row + 2));
    }
    return table;
}

bool ReferenceInsert(HighScoreTable& table, const HighScoreEntry& entry)
{
    for (int k = 0; k < 10; ++k) {
        if (table.rows[k].score < entry.score) {
            for (int row = 9; row > k; --row) table.rows[row] = table.rows[row - 1];
            table.rows[k] = entry;
            return true;
        }
    }
    return false;
}

std::string FileBytes(const HighScoreTable& table)
{
    std::string bytes;
    for (const HighScoreEntry& row : table.rows) bytes += row.name + "\n" + std::to_string(row.score) + "\n";
    return bytes;
}

bool SameTable(const HighScoreTable& a, const HighScoreTable& b)
{
    for (int row = 0; row < 10; ++row)
        if (a.rows[row].name != b.rows[row].name || a.rows[row].score != b.rows[row].score) return false;
    return true;
}

bool ReadFile(const char* path, std::string* bytes)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return false;
    bytes->clear();
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, count);
    fclose(file);
    return true;
}

void WriteFile(const char* path, const std::string& bytes)
{
    FILE* file = fopen(path, "wb");
    if (file == nullptr) abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::set<std::string> DirectoryEntries()
{
    std::set<std::string> names;
    DIR* dir = opendir(".");
    if (dir == nullptr) abort();
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
}

void ClearDirectory()
{
    for (const std::string& name : DirectoryEntries()) remove(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Case input = ParseInput(data, size);
    ClearDirectory();
    if (input.fileExists) WriteFile(scoreFile, input.file);

    HighScoreTable table;
    LoadHighScores(table);
    HighScoreTable expected = ReferenceLoad(input.fileExists, input.file);
    FUZZ_CHECK(SameTable(table, expected));

    HighScoreEntry entry{input.name, input.score};
    bool wentIn = InsertHighScore(table, entry);
    bool expectedIn = ReferenceInsert(expected, entry);
    FUZZ_CHECK(wentIn == expectedIn);
    FUZZ_CHECK(SameTable(table, expected));

    std::string saved;
    bool exists = ReadFile(scoreFile, &saved);
    if (wentIn) {
        FUZZ_CHECK(exists);
        FUZZ_CHECK(saved == FileBytes(expected));
        FUZZ_CHECK(ReferenceLines(saved).size() == 20);
        HighScoreTable reloaded;
        LoadHighScores(reloaded);
        FUZZ_CHECK(SameTable(reloaded, ReferenceLoad(true, saved)));
    } else {
        FUZZ_CHECK(exists == input.fileExists);
        FUZZ_CHECK(!exists || saved == input.file);
    }

    std::set<std::string> left = DirectoryEntries();
    left.erase(scoreFile);
    if (!lockOnlyWhenTheEntryGoesIn || wentIn) left.erase(lockFile);
    FUZZ_CHECK(left.empty());
    return 0;
}
