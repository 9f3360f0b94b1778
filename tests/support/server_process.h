// `gaugehost serve` of the test build as a child process: started on a free
// loopback port (--port 0), its URL read from the first line it prints,
// stopped by its own process id when the test is done; and the requests the
// tests send it.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class ServerProcess {
public:
    // The modules come from `gauges` (the test build's own by default).
    explicit ServerProcess(std::vector<std::string> arguments, std::string gauges = MODULE_DIR) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        std::vector<std::string> argv = {GAUGEHOST, "serve", "--gauges", gauges};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            std::vector<char*> raw;
            for (std::string& each : argv) raw.push_back(each.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        // The first line of stdout is the URL; nothing there means it exited.
        char c;
        while (::read(out_, &c, 1) == 1 && c != '\n') url_ += c;
    }

    ~ServerProcess() { stop(); }

    // Ends the server and returns its exit status and what it said on stderr.
    int stop() {
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, &status, 0);
            }
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            char buffer[4096];
            for (ssize_t got; (got = ::read(err_, buffer, sizeof buffer)) > 0;) err_text_.append(buffer, got);
            ::close(out_);
            ::close(err_);
        }
        return exit_code_;
    }

    const std::string& url() const { return url_; }  // "http://127.0.0.1:PORT/"
    pid_t pid() const { return pid_; }
    int port() const {
        std::size_t colon = url_.rfind(':');
        return colon == std::string::npos ? -1 : std::stoi(url_.substr(colon + 1));
    }
    const std::string& err() const { return err_text_; }

    // A client of this server, patient enough for a loaded machine.
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port());
        client.set_read_timeout(10, 0);
        return client;
    }
    // GET /api/state, parsed; null when there is no answer.
    nlohmann::json state() const {
        auto reply = client().Get("/api/state");
        EXPECT_TRUE(reply);
        if (!reply) return {};
        EXPECT_EQ(reply->status, 200);
        return nlohmann::json::parse(reply->body);
    }
    // POSTs `body` to `path` and expects `status`; the answer parsed (a
    // discarded value if it is no JSON).
    nlohmann::json post(const std::string& path, const std::string& body, int status = 200) const {
        auto reply = client().Post(path.c_str(), body, "application/json");
        EXPECT_TRUE(reply) << path;
        if (!reply) return {};
        EXPECT_EQ(reply->status, status) << path << " " << body << ": " << reply->body;
        return nlohmann::json::parse(reply->body, nullptr, false);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string url_;
    int exit_code_ = -1;
    std::string err_text_;
};
