// The steps of a run that are CSV's: an input's tables and result written
// as a folder of CSV files, and CSV files read and written as an input file.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "driver/run.h"
#include "format/limits.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/console.h"
#include "platform/fd.h"
#include "platform/file_facts.h"
#include "platform/output_folder.h"
#include "platform/process.h"

namespace {

// The outcome of one file: none, or why it was not written.
std::optional<Problem> written(OutputFile& file, const std::string& path, bool complete) {
    if (complete)
        file.close();
    else
        file.abandon();
    if (complete && !file.failed()) return std::nullopt;
    return file_problem_of(Problem::Kind::output_not_written, path, file.problem());
}

// The files of a CSV folder, as the writer's sink: the blocks come in the
// order given, and each block's file is opened when its first text comes
// and closed when the next block's does, so that one new file is pending at
// a time, as a run's output is.
class FolderFiles final : public OutputSink {
  public:
    // A table's index in the store (RESULT_BLOCK for the result) and the
    // name of its file.
    struct Block {
        int table;
        std::string name;
    };

    FolderFiles(OutputFolder& folder, std::vector<Block> blocks, std::vector<FileIdentity> inputs)
        : folder_(folder), blocks_(std::move(blocks)), inputs_(std::move(inputs)) {}

    bool write(int table, const char* data, std::size_t size) override {
        // The writer gives the blocks in this order; one without text (none
        // is: a header row starts each) still gets its file.
        while (!file_ || blocks_[next_ - 1].table != table)
            if (!close() || !open_next()) return false;
        if (file_->write(data, size)) return true;
        problem_ = written(*file_, path_, false);
        file_.reset();
        return false;
    }
    // Closes the last file, and writes one for each block after it; false
    // when one failed.
    bool finish() {
        if (!close()) return false;
        while (next_ < blocks_.size())
            if (!open_next() || !close()) return false;
        return true;
    }
    // Why the first file that failed was not written (only a file stops the
    // writing).
    Problem problem() const {
        return problem_ ? *problem_ : file_problem_of(Problem::Kind::output_not_written, path_, {});
    }

  private:
    bool open_next() {
        path_ = folder_.file_path(blocks_[next_++].name);
        file_.emplace();
        if (file_->open(path_.c_str(), inputs_)) return true;
        problem_ = file_problem_of(Problem::Kind::output_not_opened, path_, file_->problem());
        file_.reset();
        return false;
    }
    bool close() {
        if (!file_) return true;
        problem_ = written(*file_, path_, true);
        file_.reset();
        return !problem_;
    }

    OutputFolder& folder_;
    std::vector<Block> blocks_;
    std::vector<FileIdentity> inputs_;
    std::optional<OutputFile> file_;  // of block next_ - 1, while open
    std::size_t next_ = 0;            // the block whose file is opened next
    std::string path_;
    std::optional<Problem> problem_;
};

}  // namespace

// Every CSV file's mapping is guarded at once.
static_assert(MAX_DATA_TABLES <= MappedReadGuard::MOST_AT_ONCE);

namespace {

// Whether `name` ends in ".csv", in any case.
bool named_as_csv(std::string_view name) {
    constexpr std::string_view CSV = ".csv";
    if (name.size() < CSV.size()) return false;
    const std::string_view end = name.substr(name.size() - CSV.size());
    for (std::size_t c = 0; c < CSV.size(); ++c)
        if (std::tolower(static_cast<unsigned char>(end[c])) != CSV[c]) return false;
    return true;
}

// Whether `name` leads to one of the files `inputs`.
bool names_one_of(const char* name, std::span<const FileIdentity> inputs) {
    const Fd output = open_to_read(name);
    return output.valid() && one_of(identity_of(output.get()), inputs);
}

// A CSV file's argument, NAME=FILE or FILE: the table's name (empty to
// take the file's) and the file's. An argument that names a file is that
// file, "=" or not.
struct CsvArgument {
    std::string table;
    const char* file;
};

CsvArgument csv_argument(const char* argument) {
    const char* equals = std::strchr(argument, '=');
    if (equals == nullptr || equals == argument || open_to_read(argument).valid())
        return {{}, argument};
    return {std::string(argument, equals), equals + 1};
}

}  // namespace

std::optional<Problem> Run::read_csv(const char* output_name) {
    // The output is an input file of the tool, never a CSV file: a name
    // like one, or one of the files read, is the output's name left out.
    if (named_as_csv(output_name))
        return file_problem_of(Problem::Kind::output_named_csv, output_name, {});
    if (input_names_.size() > static_cast<std::size_t>(MAX_DATA_TABLES))
        return csv_problem(Problem::Kind::csv_too_many_tables);
    for (std::size_t f = 0; f < input_names_.size(); ++f) {
        const char* argument = input_names_[f];
        CsvArgument named = csv_argument(argument);
        input_names_[f] = named.file;
        Problem not_read(Problem::Kind::csv_not_read);
        not_read.file = input_names_[f];
        if (std::optional<Problem> problem = load_input(f, not_read)) return problem;
        InputFile& input = *inputs_.back();
        if (input.bad()) return not_read;
        input.close_file();
        std::string named_by = named.table.empty() ? std::string() : std::string(argument);
        csv_sources_.push_back(
            {input_names_[f], input.text(), std::move(named.table), std::move(named_by)});
    }
    if (names_one_of(output_name, input_identities()))
        return file_problem_of(Problem::Kind::output_is_csv_input, output_name, {});
    Problem refusal;
    if (!plan_csv_import(csv_sources_, csv_import_, refusal, csv_work())) return refusal;
    return std::nullopt;
}

CsvWork Run::csv_work() {
    std::size_t bytes = 0;
    for (const CsvSource& source : csv_sources_)
        bytes += source.bytes.size();
    return CsvWork{threads_.runner(threads_.for_work(bytes))};
}

std::optional<Problem> Run::write_csv_import(const char* output_name) {
    const CsvWork work = csv_work();
    return write_text(output_name, [&](const TextSink& sink) {
        return ::write_csv_import(csv_import_, csv_sources_, sink, work);
    });
}

std::optional<Problem> Run::write_csv_folder(const char* folder_name, OutputForm form) {
    std::vector<std::string_view> names;
    for (int t = 1; t < store_.count(); ++t)
        names.emplace_back(store_.table(t).name);
    const CsvFileNames files = csv_file_names(names, chain_ ? plan_.result.name : "result");
    // Everything the writing needs is had before the folder is made, as a
    // run's before its output is opened.
    OutputWork work(*this, form);

    OutputFolder folder;
    if (!folder.open(folder_name)) {
        switch (folder.refusal()) {
            case OutputFolder::Refusal::not_empty:
                return file_problem_of(Problem::Kind::output_folder_not_empty, folder_name, {});
            case OutputFolder::Refusal::is_file:
                return file_problem_of(Problem::Kind::output_folder_is_file, folder_name, {});
            default:
                return file_problem_of(Problem::Kind::output_folder_not_made, folder_name,
                                       folder.problem());
        }
    }
    std::vector<FolderFiles::Block> blocks;
    for (int t = 1; t < store_.count(); ++t)
        blocks.push_back({t, files.tables[static_cast<std::size_t>(t - 1)]});
    if (chain_) blocks.push_back({RESULT_BLOCK, files.result});
    FolderFiles sink(folder, std::move(blocks), input_identities());
    if (!work.write_to(sink) || !sink.finish()) return sink.problem();
    // The files of tables of lines were written from the mapped input: a
    // change to it since it was opened may be in them, and the folder then
    // may not take its name.
    if (std::optional<Problem> changed = input_change()) return changed;
    if (!folder.place())
        return file_problem_of(Problem::Kind::output_folder_not_placed, folder_name,
                               folder.problem());
    return std::nullopt;
}

int export_csv_folder(const char* input_name, const char* folder_name, OutputForm form) {
    Run run(input_name);
    std::optional<Problem> problem = run.read();
    if (!problem) problem = run.plan();
    if (!problem) problem = run.write_csv_folder(folder_name, form);
    return run.outcome(problem);
}

int import_csv_files(const char* output_name, int count, char* const* files) {
    Run run(std::vector<const char*>(files, files + count));
    std::optional<Problem> problem = run.read_csv(output_name);
    if (!problem) problem = run.write_csv_import(output_name);
    return run.outcome(problem);
}
