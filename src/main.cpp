/*
 * Runs the service, and turns an exception that escapes it into a report on standard error and
 * exit status 1.
 */
#include <cstdio>

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "server/startup.hpp"

namespace {

std::string error_report(const std::exception& error) {
    const auto chain = vesk::error_chain(error);
    auto report = fmt::format("Error: {}\n", chain.front());
    if (chain.size() > 1) report += "\nCaused by:\n";
    for (std::size_t i = 1; i < chain.size(); ++i) {
        // A single cause is only indented. Several are numbered from 0, right-aligned to five
        // places.
        const auto margin = chain.size() == 2 ? "    " : fmt::format("{:>5}: ", i - 1);
        report += margin + chain[i] + '\n';
    }
    return report;
}

}  // namespace

int main(int argc, const char** argv) {
    try {
        return vesk::run_service({argv, argv + argc});
    } catch (const std::exception& error) {
        std::fputs(error_report(error).c_str(), stderr);
        return 1;
    }
}
