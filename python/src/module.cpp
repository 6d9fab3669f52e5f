// The module kotelix._engine: the library's calls (kotelix/kotelix.h) for
// Python, run without the interpreter's lock. Tables come and go as plain
// lists and arrays; kotelix/__init__.py makes pandas frames of them.
#include <kotelix/kotelix.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

// A problem as a dict of its fields; None for none.
py::object problem_object(const std::optional<kotelix::Problem>& problem) {
    if (!problem) return py::none();
    py::dict fields;
    fields["kind"] = problem->kind;
    fields["file"] = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
        problem->file.data(), static_cast<Py_ssize_t>(problem->file.size()), "surrogateescape"));
    fields["line"] = problem->line;
    fields["column"] = problem->column;
    fields["message"] = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(problem->message.data(),
                             static_cast<Py_ssize_t>(problem->message.size()), "surrogateescape"));
    return std::move(fields);
}

// The whole numbers of an int column, and which values are empty; none
// when a value is not the one text of its number (" 1", "01", "-0", "x", or
// past 64 bits: kotelix::is_plain_int64), so that a number written back
// gives the same text.
struct Numbers {
    std::vector<std::int64_t> values;
    std::vector<bool> empty;
};

std::optional<Numbers> numbers_of(const kotelix::Column& column) {
    Numbers numbers;
    numbers.values.resize(column.size());
    numbers.empty.resize(column.size());
    for (std::size_t r = 0; r < column.size(); ++r) {
        const std::string_view value = column.value(r);
        if (value.empty()) {
            numbers.empty[r] = true;
            continue;
        }
        if (!kotelix::is_plain_int64(value)) return std::nullopt;
        std::from_chars(value.data(), value.data() + value.size(), numbers.values[r]);
    }
    return numbers;
}

// A column as (name, type, values, empty): for an int column whose values
// are all numbers or empty, an int64 array and a bool array; otherwise a
// list of str (bytes that are not UTF-8 kept as surrogates) and None.
py::tuple column_object(const kotelix::Column& column, const std::optional<Numbers>& numbers) {
    if (numbers) {
        py::array_t<std::int64_t> values(static_cast<py::ssize_t>(column.size()));
        py::array_t<bool> empty(static_cast<py::ssize_t>(column.size()));
        auto* v = values.mutable_data();
        auto* e = empty.mutable_data();
        for (std::size_t r = 0; r < column.size(); ++r) {
            v[r] = numbers->values[r];
            e[r] = numbers->empty[r];
        }
        return py::make_tuple(column.name, column.type, values, empty);
    }
    py::list values(column.size());
    for (std::size_t r = 0; r < column.size(); ++r) {
        const std::string_view value = column.value(r);
        PyObject* text = PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()),
                                              "surrogateescape");
        if (text == nullptr) throw py::error_already_set();
        PyList_SET_ITEM(values.ptr(), static_cast<Py_ssize_t>(r), text);
    }
    return py::make_tuple(column.name, column.type, values, py::none());
}

// A table as (name, [column, ...]), its int columns parsed without the lock.
py::tuple table_object(const kotelix::Table& table) {
    std::vector<std::optional<Numbers>> numbers(table.columns.size());
    {
        py::gil_scoped_release unlocked;
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (table.columns[c].type == "int") numbers[c] = numbers_of(table.columns[c]);
    }
    py::list columns;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        columns.append(column_object(table.columns[c], numbers[c]));
    return py::make_tuple(table.name, columns);
}

kotelix::Options options_of(std::optional<int> threads) {
    kotelix::Options options;
    if (threads) options.threads = *threads;
    return options;
}

// (problem, join list, [table, ...]).
py::tuple read_file(const std::string& path, std::optional<int> threads) {
    kotelix::File file;
    std::optional<kotelix::Problem> problem;
    {
        py::gil_scoped_release unlocked;
        problem = kotelix::read(path, file, options_of(threads));
    }
    py::list tables;
    for (const kotelix::Table& table : file.tables)
        tables.append(table_object(table));
    return py::make_tuple(problem_object(problem), file.join_list, tables);
}

// (problem, table or None).
py::tuple join_file(const std::string& path, std::optional<int> threads) {
    std::optional<kotelix::Table> result;
    std::optional<kotelix::Problem> problem;
    {
        py::gil_scoped_release unlocked;
        problem = kotelix::join(path, result, options_of(threads));
    }
    return py::make_tuple(problem_object(problem),
                          result ? py::object(table_object(*result)) : py::none());
}

// A text of the file as str, bytes that are not UTF-8 kept as surrogates.
py::object text_object(std::string_view text) {
    PyObject* made =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (made == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

py::tuple entry_object(const kotelix::Check::Entry& entry) {
    return py::make_tuple(text_object(entry.name), text_object(entry.type));
}

// The warnings as [{kind, table, line, count, message}, ...].
py::list warnings_object(const std::vector<kotelix::Check::Warning>& warnings) {
    py::list list;
    for (const kotelix::Check::Warning& warning : warnings) {
        py::dict item;
        item["kind"] = warning.kind;
        item["table"] = text_object(warning.table);
        item["line"] = warning.line;
        item["count"] = warning.count;
        item["message"] = text_object(warning.message);
        list.append(item);
    }
    return list;
}

// The report as plain dicts and lists, kotelix/__init__.py documents them.
py::dict check_object(const kotelix::Check& report) {
    py::dict made;
    py::list entries;
    for (const std::string& entry : report.join_list)
        entries.append(text_object(entry));
    made["join_list"] = entries;
    made["join_list_line"] = report.join_list_line;
    py::list tables;
    for (const kotelix::Check::TableRead& table : report.tables) {
        py::dict item;
        item["name"] = text_object(table.name);
        item["line"] = table.line;
        py::list columns;
        for (const kotelix::Check::Entry& column : table.columns)
            columns.append(entry_object(column));
        item["columns"] = columns;
        item["rows"] = table.rows;
        tables.append(item);
    }
    made["tables"] = tables;
    py::list joins;
    for (const kotelix::Check::Join& join : report.joins) {
        py::dict item;
        item["number"] = join.number;
        item["left"] = join.left.empty() ? py::object(py::none()) : text_object(join.left);
        item["right"] = text_object(join.right);
        item["key"] = join.key ? py::object(entry_object(*join.key)) : py::none();
        py::list differences;
        for (const auto& [left, right] : join.type_differences)
            differences.append(py::make_tuple(entry_object(left), entry_object(right)));
        item["type_differences"] = differences;
        joins.append(item);
    }
    made["joins"] = joins;
    if (report.result) {
        py::dict result;
        result["rows"] = report.result->rows;
        result["at_least"] = report.result->at_least;
        result["columns"] = report.result->columns;
        made["result"] = result;
    } else {
        made["result"] = py::none();
    }
    made["warnings"] = warnings_object(report.warnings);
    return made;
}

// (problem, report): the report's warnings alone where there is a problem.
py::tuple check_file(const std::string& path, std::optional<int> threads) {
    kotelix::Check report;
    std::optional<kotelix::Problem> problem;
    {
        py::gil_scoped_release unlocked;
        problem = kotelix::check(path, report, options_of(threads));
    }
    py::object problem_fields = problem_object(problem);
    if (problem) problem_fields["warnings"] = warnings_object(report.warnings);
    return py::make_tuple(problem_fields,
                          problem ? py::object(py::none()) : py::object(check_object(report)));
}

// The bytes of a str, surrogates turned back into the bytes they stand for.
std::string_view bytes_of(py::handle text, py::object& keep) {
    keep = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
    if (!keep) throw py::error_already_set();
    char* data = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(keep.ptr(), &data, &size);
    return {data, static_cast<std::size_t>(size)};
}

// Tables given as [(name, [(column, type, [str, ...]), ...]), ...].
py::object write_file(const std::string& path, const py::list& given,
                      const std::vector<std::string>& join_list) {
    std::vector<kotelix::Table> tables;
    py::object keep;
    for (py::handle item : given) {
        const py::tuple table = py::reinterpret_borrow<py::tuple>(item);
        kotelix::Table& made = tables.emplace_back();
        made.name = bytes_of(table[0], keep);
        for (py::handle column_item : py::reinterpret_borrow<py::list>(table[1])) {
            const py::tuple column = py::reinterpret_borrow<py::tuple>(column_item);
            kotelix::Column& values = made.columns.emplace_back(
                std::string(bytes_of(column[0], keep)), column[1].cast<std::string>());
            const py::list texts = py::reinterpret_borrow<py::list>(column[2]);
            values.reserve(texts.size(), 0);
            for (py::handle text : texts)
                values.add(bytes_of(text, keep));
        }
    }
    std::optional<kotelix::Problem> problem;
    {
        py::gil_scoped_release unlocked;
        problem = kotelix::write(path, tables, join_list);
    }
    return problem_object(problem);
}

}  // namespace

PYBIND11_MODULE(_engine, module) {
    module.doc() = "kotelix's engine; use the functions of the kotelix package";
    module.def("read", &read_file, py::arg("path"), py::arg("threads") = py::none());
    module.def("join", &join_file, py::arg("path"), py::arg("threads") = py::none());
    module.def("check", &check_file, py::arg("path"), py::arg("threads") = py::none());
    module.def("write", &write_file, py::arg("path"), py::arg("tables"), py::arg("join_list"));
    module.attr("version") = kotelix::version();
}
