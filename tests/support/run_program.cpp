// Test support: runs the program in a child process with a time limit.
#include "support/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/index_writer.h"

namespace testsupport {

std::string program_path() {
    return SITEQUERY_BINARY;
}

CgiRequest get_request(const std::string &index_dir, const std::string &query_string) {
    CgiRequest request;
    request.query_string = query_string;
    request.args = {"/I", index_dir};
    return request;
}

CgiResponse run_clean_get(const std::string &index_dir, const std::string &query_string) {
    CgiResponse response = run_cgi(get_request(index_dir, query_string));
    // EXPECT failures are recorded without stopping the test, so the response is still returned
    // and the caller can check its output after a failed run.
    EXPECT_FALSE(response.timed_out);
    EXPECT_EQ(response.exit_code, 0);
    EXPECT_EQ(response.err, "");
    return response;
}

namespace {
// Each poll wake-up calls this once, so one call does a single read of at most 64 KiB. End of file
// or a hard error marks the stream closed. EINTR and EAGAIN leave it open for the next poll.
void drain(int fd, std::string &into, bool &open) {
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, (size_t)n);
    else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
        open = false;
}

// A monotonic clock keeps the deadline from moving when the wall clock is set.
double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}
}  // namespace

CgiResponse run_cgi(const CgiRequest &request) {
    std::vector<std::string> env;
    // An empty method leaves all three CGI variables unset, QUERY_STRING included. This lets a
    // test run the program as if from a command line.
    if (!request.method.empty()) {
        env.push_back("GATEWAY_INTERFACE=CGI/1.1");
        env.push_back("REQUEST_METHOD=" + request.method);
        env.push_back("QUERY_STRING=" + request.query_string);
    }
    if (!request.content_type.empty()) env.push_back("CONTENT_TYPE=" + request.content_type);
    if (!request.content_length.empty()) env.push_back("CONTENT_LENGTH=" + request.content_length);
    if (!request.remote_addr.empty()) env.push_back("REMOTE_ADDR=" + request.remote_addr);
    if (!request.script_name.empty()) env.push_back("SCRIPT_NAME=" + request.script_name);
    for (const auto &kv : request.extra_env) env.push_back(kv.first + "=" + kv.second);
    // Sanitizer settings pass through so that a report fails the test.
    std::string asan_options = getenv("ASAN_OPTIONS") != nullptr ? getenv("ASAN_OPTIONS") : "";
#ifdef SITEQUERY_SANITIZE
    // Under AddressSanitizer a memory limit is its allocator's limit instead.
    if (request.memory_limit_mb > 0)
        asan_options += (asan_options.empty() ? "" : ":") +
                        std::string("allocator_may_return_null=1:max_allocation_size_mb=") +
                        std::to_string(request.memory_limit_mb);
#endif
    if (!asan_options.empty()) env.push_back("ASAN_OPTIONS=" + asan_options);
    if (const char *value = getenv("UBSAN_OPTIONS"))
        env.push_back(std::string("UBSAN_OPTIONS=") + value);

    // The path actually executed. argv[0] below may differ from it when the request sets argv0.
    const std::string binary = request.program.empty() ? program_path() : request.program;
    std::vector<std::string> args;
    args.push_back(request.argv0.empty() ? binary : request.argv0);
    for (const auto &a : request.args) args.push_back(a);

    // Element 0 of each pair is the read end and element 1 the write end. The child gets
    // in_pipe[0], out_pipe[1] and err_pipe[1]; the parent keeps the other ends.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec, so that the runs of other threads do not hold these pipes open.
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // dup2 leaves the copies on 0, 1 and 2 without close-on-exec, so they survive execve. The
        // closed originals would have closed at exec anyway.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // These pointers point into args, env and the local strings, which all live until execve
        // replaces the process.
        std::vector<char *> argv, envp;
#ifdef SITEQUERY_EMULATOR
        // The emulator runs the program with the argv[0] the request asks for.
        std::string emulator = SITEQUERY_EMULATOR, program = binary;
        // The emulator's reserved guest address space stands for the memory limit.
        std::string reserve = std::to_string((long long)request.memory_limit_mb << 20);
        // The emulator's command line is: emulator, optionally -R and a byte count, then -0 with
        // the requested argv[0], then the program path and the arguments. For example,
        // memory_limit_mb 64 gives -R 67108864.
        argv.push_back(const_cast<char *>(emulator.c_str()));
        if (request.memory_limit_mb > 0) {
            argv.push_back(const_cast<char *>("-R"));
            argv.push_back(const_cast<char *>(reserve.c_str()));
        }
        argv.push_back(const_cast<char *>("-0"));
        argv.push_back(const_cast<char *>(args[0].c_str()));
        argv.push_back(const_cast<char *>(program.c_str()));
        for (size_t i = 1; i < args.size(); i++)
            argv.push_back(const_cast<char *>(args[i].c_str()));
#else
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
#endif
        argv.push_back(nullptr);
        for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
#ifndef SITEQUERY_SANITIZE
        // In a sanitizer build this address-space limit is not set; the allocator limit added to
        // ASAN_OPTIONS takes its place.
        if (request.memory_limit_mb > 0) {
            rlimit limit;
            // Megabytes are shifted to bytes: 256 becomes 268435456.
            limit.rlim_cur = limit.rlim_max = (rlim_t)request.memory_limit_mb << 20;
            setrlimit(RLIMIT_AS, &limit);
        }
#endif
        if (request.file_size_limit > 0) {
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = (rlim_t)request.file_size_limit;
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // stays ignored in the program run
        }
        // In a plain build argv[0] is args[0], so the binary path is executed while the program
        // still sees the requested argv[0]. In an emulator build argv[0] is the emulator itself.
        execve(argv[0] == args[0].c_str() ? binary.c_str() : argv[0], argv.data(), envp.data());
        // Exit code 127 reports a failed execve. _exit skips the test process's exit handlers and
        // buffered output, which the child inherited.
        _exit(127);
    }
    // The parent must close the child's ends. Otherwise its own copy of the write ends would keep
    // stdout and stderr from ever reaching end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // With SIGPIPE ignored, writing to a child that stopped reading fails with EPIPE instead of
    // killing the test process; this setting applies to the whole test process.
    signal(SIGPIPE, SIG_IGN);
    // Small bodies fit the pipe; larger ones are written while reading.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    bool in_open = true, out_open = true, err_open = true;
    // An empty body closes standard input at once, so the program reads end of file immediately.
    if (request.body.empty()) {
        close(in_pipe[1]);
        in_open = false;
    }
    CgiResponse response;
    // The earlier of the two limits wins. With timeout_seconds 20 and kill_after_ms 500, the run
    // is killed after 0.5 s.
    double deadline = now_seconds() + request.timeout_seconds;
    if (request.kill_after_ms > 0)
        deadline = std::min(deadline, now_seconds() + request.kill_after_ms / 1000.0);
    // The loop runs until both output pipes reach end of file. Standard input still being open
    // does not keep it going.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_open) fds[n++] = {in_pipe[1], POLLOUT, 0};
        double left = deadline - now_seconds();
        if (left <= 0) {
            kill(pid, SIGKILL);
            response.timed_out = true;
            break;
        }
        // The added millisecond keeps a remainder under 1 ms from becoming a zero-timeout poll
        // that spins. For example, left 0.0004 s gives a 1 ms wait.
        if (poll(fds, (nfds_t)n, (int)(left * 1000) + 1) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; i++) {
            // POLLHUP and POLLERR also lead to a read. That read returns 0 or fails, which closes
            // the stream and lets the loop end.
            if (!(fds[i].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR))) continue;
            if (fds[i].fd == out_pipe[0]) drain(out_pipe[0], response.out, out_open);
            if (fds[i].fd == err_pipe[0]) drain(err_pipe[0], response.err, err_open);
            if (fds[i].fd == in_pipe[1]) {
                ssize_t w =
                    write(in_pipe[1], request.body.data() + written, request.body.size() - written);
                if (w > 0) written += (size_t)w;
                // Any failure other than EAGAIN (such as EPIPE) counts the whole body as sent, so
                // standard input gets closed.
                if (w < 0 && errno != EAGAIN) written = request.body.size();
                if (written >= request.body.size()) {
                    close(in_pipe[1]);
                    in_open = false;
                }
            }
        }
    }
    if (in_open) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // This blocking wait also reaps a child killed at the deadline.
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL reports 128 + 9 = 137.
    if (WIFEXITED(status))
        response.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        response.exit_code = 128 + WTERMSIG(status);
    return response;
}

std::string xml_errors(const std::string &dir, const std::string &document) {
    write_file(dir, "document.xml", document);
    // The path is quoted for the shell. 2>&1 brings xmllint's messages into the captured output.
    std::string command = "xmllint --noout '" + dir + "/document.xml' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    int status = pipe != nullptr ? pclose(pipe) : -1;
    // A failed popen gives status -1. Any failure with no output is reported as "xmllint failed".
    return status == 0 ? "" : out.empty() ? "xmllint failed" : out;
}

std::string compare_golden(const std::string &name, const std::string &actual) {
    std::string path = std::string(SITEQUERY_SOURCE_DIR) + "/tests/e2e/expected/" + name;
    const char *update = getenv("SITEQUERY_UPDATE_GOLDEN");
    // In update mode the golden file is overwritten and the comparison always passes.
    if (update != nullptr && update[0] == '1') {
        write_file(std::string(SITEQUERY_SOURCE_DIR) + "/tests/e2e/expected", name, actual);
        return "";
    }
    std::string expected = read_file(path);
    if (expected == actual) return "";
    // i ends at the first differing byte. When one text is a prefix of the other, it ends at the
    // shorter length.
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) i++;
    // The excerpts start 40 bytes before the difference and are at most 120 bytes long. A
    // difference at byte 100 shows bytes 60 to 179 of each text.
    size_t from = i > 40 ? i - 40 : 0;
    return "golden " + name + " differs at byte " + std::to_string(i) + " (expected " +
           std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
           ")\nexpected: ..." + expected.substr(from, 120) + "\nactual:   ..." +
           actual.substr(from, 120);
}

}  // namespace testsupport
