// Tests of the command base: phase failure texts, notifications, answers, plain rollback, list lifetime.
#include "command/WebExtensionCommand.hpp"
#include "tools/CommandException.hpp"

#include "support/LogCapture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Quolen::Command::Observer;
using Quolen::Command::observerType;
using Quolen::Command::Phase;
using Quolen::Command::WebExtensionCommand;
using Quolen::Exceptions::CommandException;

// Only configure names this type to runPhase, so a throw of it is reported as InitException there
// and as a plain exception in every other phase, as the case table shows.
struct InitLikeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A command whose phase work is given by the test; it follows the concrete phase pattern.
class ScriptedCommand : public WebExtensionCommand {
public:
    // The default work does nothing, so every phase succeeds until a test swaps in throwing work.
    std::function<void()> work = [] {};
    Json::Value result{Json::objectValue};

    bool configureTransaction(const std::string&) override
    {
        return runPhase<InitLikeError>(Phase::configure, "ListCertificate", work);
    }
    bool validateTransaction(const std::string&) override { return runPhase(Phase::validate, "ListCertificate", work); }
    bool executeTransaction(const std::string&) override { return runPhase(Phase::execute, "ListCertificate", work); }
    // The answer is built from result; tests fill result first, and an empty one still yields a
    // success object.
    std::string commitTransaction(const std::string&) override { return commitAnswer("ListCertificate", result); }
    // The plain rollback reports true even when an observer throws, unlike the concrete phases.
    bool rollbackTransaction(const std::string&) override { return plainRollback(); }

    using WebExtensionCommand::writeAnswerHeader;
};

/// A command whose phases log what they caught; each records the source line of its call.
class LoggingCommand : public WebExtensionCommand {
public:
    int executeLine = 0;
    int commitLine = 0;
    Json::Value result{Json::objectValue};

    bool executeTransaction(const std::string&) override
    {
        const auto work = [] { throw std::runtime_error("boom"); };
        // The recorded value is the source line of the runLoggedPhase call just below, which the
        // logged failure must name.
        executeLine = __LINE__ + 1;
        return runLoggedPhase(Phase::execute, "VerifyCms", work);
    }
    std::string commitTransaction(const std::string&) override
    {
        // The same as in execute: the line of the loggedCommitAnswer call below.
        commitLine = __LINE__ + 1;
        return loggedCommitAnswer("VerifyCms", result);
    }
};

/// Records every event that reaches it.
struct EventLog {
    // Each notification's text and type, in the order they arrived.
    std::vector<std::pair<std::string, observerType>> events;
    Observer observer()
    {
        // The lambda captures this, so the EventLog must outlive every notification the command
        // sends.
        return [this](std::string text, observerType type) { events.emplace_back(std::move(text), type); };
    }
};

// Returns the message of a CommandException, or a marker text when run throws nothing; any other
// exception type escapes to the test.
std::string failureText(const std::function<void()>& run)
{
    try {
        run();
    } catch (const CommandException& error) {
        return error.what();
    }
    return "<no CommandException>";
}

TEST(WebExtensionCommand, failingPhaseWorkBecomesACommandExceptionNamingCommandPhaseAndCause)
{
    struct Case {
        const char* what;
        std::function<void()> work;
        std::function<bool(ScriptedCommand&)> phase;
        std::string expected;
    };
    const auto validate = [](ScriptedCommand& c) { return c.validateTransaction("{}"); };
    const auto configure = [](ScriptedCommand& c) { return c.configureTransaction("{}"); };
    const auto execute = [](ScriptedCommand& c) { return c.executeTransaction("{}"); };
    // A nested CommandException gets a second "Error at Command:" prefix, and a throw that is no
    // std::exception (the int 42) gets a fixed text with no "exception" segment.
    const std::vector<Case> cases = {
        {"standard exception", [] { throw std::runtime_error("Repository type argument is invalid"); }, validate,
         "Error at Command: ListCertificate - validateTransaction - exception - Repository type argument is invalid"},
        {"non-standard throw", [] { throw 42; }, execute,
         "Error at Command: ListCertificate - executeTransaction - Erro não identificado"},
        {"init error in configure", [] { throw InitLikeError("no module"); }, configure,
         "Error at Command: ListCertificate - configureTransaction - InitException - no module"},
        {"init error elsewhere is a plain exception", [] { throw InitLikeError("no module"); }, validate,
         "Error at Command: ListCertificate - validateTransaction - exception - no module"},
        {"nested command exception", [] { throw CommandException("inner"); }, execute,
         "Error at Command: ListCertificate - executeTransaction - exception - Error at Command: inner"},
    };
    for (const auto& c : cases) {
        // A fresh command for each case, so the work of one case cannot reach the next.
        ScriptedCommand command;
        command.work = c.work;
        EXPECT_EQ(c.expected, failureText([&] { c.phase(command); })) << c.what;
    }
}

TEST(WebExtensionCommand, concretePhaseSendsBeginAndEndButNoProgress)
{
    ScriptedCommand command;
    EventLog log;
    ASSERT_TRUE(command.subscribe(log.observer()));

    // Scripted work sends no notifications of its own, so only the begin and end events appear.
    EXPECT_TRUE(command.configureTransaction("{\"a\":1}"));

    ASSERT_EQ(2u, log.events.size());
    EXPECT_EQ(observerType::configureBegin, log.events[0].second);
    EXPECT_EQ(observerType::configureEnd, log.events[1].second);
    // Pins configureEnd to the value 2, so reordering observerType fails this test.
    EXPECT_EQ(2, static_cast<int>(log.events[1].second));
    EXPECT_EQ("", log.events[1].first);
}

TEST(WebExtensionCommand, failingWorkSendsNoEndNotification)
{
    ScriptedCommand command;
    EventLog log;
    command.subscribe(log.observer());
    command.work = [] { throw std::runtime_error("x"); };

    // The throw leaves the phase before its end notification, so only the begin event is recorded.
    EXPECT_THROW(command.executeTransaction("{}"), CommandException);
    ASSERT_EQ(1u, log.events.size());
    EXPECT_EQ(observerType::executeBegin, log.events[0].second);
}

TEST(WebExtensionCommand, basePhasesNotifyProgressWithTheRequestAndReportFailure)
{
    // The base class's own bodies report failure: validate returns false, commit returns an empty
    // string, and each progress event carries the request text.
    WebExtensionCommand command;
    EventLog log;
    command.subscribe(log.observer());

    EXPECT_FALSE(command.validateTransaction("request"));
    EXPECT_EQ("", command.commitTransaction("request"));

    const std::vector<std::pair<std::string, observerType>> expected = {
        {"", observerType::validateBegin},   {"request", observerType::validateProgress},
        {"", observerType::validateEnd},     {"", observerType::commitBegin},
        {"request", observerType::commitProgress}, {"", observerType::commitEnd},
    };
    EXPECT_EQ(expected, log.events);
    // The numeric values of these enumerators are fixed: validateProgress is 4 and
    // rollbackProgress is 13.
    EXPECT_EQ(4, static_cast<int>(observerType::validateProgress));
    EXPECT_EQ(13, static_cast<int>(observerType::rollbackProgress));
}

TEST(WebExtensionCommand, throwingObserverFailsAConcretePhaseButNotThePlainRollback)
{
    ScriptedCommand command;
    // Every notification throws, so each concrete phase fails on its first event and reports the
    // observer's message under its own phase name.
    command.subscribe([](std::string, observerType) { throw std::runtime_error("observer broke"); });

    EXPECT_EQ("Error at Command: ListCertificate - validateTransaction - exception - observer broke",
              failureText([&] { command.validateTransaction("{}"); }));
    EXPECT_EQ("Error at Command: ListCertificate - commitTransaction - exception - observer broke",
              failureText([&] { command.commitTransaction("{}"); }));
    EXPECT_TRUE(command.rollbackTransaction("{}"));

    // The base bodies swallow it too and only report failure.
    WebExtensionCommand base;
    base.subscribe([](std::string, observerType) { throw std::runtime_error("observer broke"); });
    // The base body catches the observer's throw and returns false instead of throwing.
    EXPECT_FALSE(base.executeTransaction("{}"));

    // An empty observer raises std::bad_function_call, a standard exception like any other.
    ScriptedCommand withEmptyObserver;
    // A default-constructed Observer throws std::bad_function_call when called, and the phase
    // wraps that like any other standard exception.
    withEmptyObserver.subscribe(Observer());
    EXPECT_THROW(withEmptyObserver.executeTransaction("{}"), CommandException);
}

TEST(WebExtensionCommand, commitAnswerIsTheCompactSuccessObjectWithItsHeader)
{
    ScriptedCommand command;
    EventLog log;
    command.subscribe(log.observer());
    // The header adds Service and transaction; the expected text shows members in byte order of
    // their names: Service, Zeta, transaction.
    ScriptedCommand::writeAnswerHeader(command.result, "ListCertificate");
    command.result["Zeta"] = "ação";

    const std::string answer = command.commitTransaction("{}");

    // The answer is compact, keeps "ação" as raw UTF-8 and ends with a newline.
    EXPECT_EQ("{\"success\":{\"Service\":{\"strategy\":\"WebExtension\",\"vesion\":\"1\"},\"Zeta\":\"a\xC3\xA7\xC3\xA3o\","
              "\"transaction\":{\"name\":\"ListCertificate\",\"vesion\":\"1\"}}}\n",
              answer);
    ASSERT_EQ(2u, log.events.size());
    EXPECT_EQ(std::make_pair(std::string(), observerType::commitBegin), log.events[0]);
    // The commit end event carries the whole answer text, newline included.
    EXPECT_EQ(std::make_pair(answer, observerType::commitEnd), log.events[1]);
}

TEST(WebExtensionCommand, answersAreCompactUtf8Objects)
{
    WebExtensionCommand command;
    EXPECT_EQ("{\"success\":\"abc\"}\n", command.successResponse("abc"));
    EXPECT_EQ("{\"error\":\"say \\\"n\xC3\xA3o\\\"\"}\n", command.errorResponse("say \"n\xC3\xA3o\""));
}

TEST(WebExtensionCommand, destroyingAnUnusedCommandReleasesItsObservers)
{
    // The observer holds the only other reference to token, so watch expires exactly when the
    // command destroys its observer list.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        WebExtensionCommand command;
        command.subscribe([token = std::move(token)](std::string, observerType) {});
        EXPECT_FALSE(watch.expired());
        // observers() gives a non-null pointer to a list that is not empty while the subscription
        // lives.
        ASSERT_NE(nullptr, command.observers());
        EXPECT_TRUE(*command.observers());
    }
    EXPECT_TRUE(watch.expired());
}

} // namespace

TEST(WebExtensionCommand, aLoggedFailureNamesTheSourceLineOfThePhaseThatCaughtIt)
{
    QuolenTest::LogCapture log;
    LoggingCommand command;
    // The observer throws only at commitBegin, so execute fails from its own work and commit fails
    // from the observer, giving two logged lines.
    command.subscribe([](std::string, observerType type) {
        if (type == observerType::commitBegin) {
            throw std::runtime_error("observer broke");
        }
    });

    EXPECT_THROW(command.executeTransaction("{}"), CommandException);
    EXPECT_THROW(command.commitTransaction("{}"), CommandException);

    const std::string logged = log.text();
    // Each logged failure reads "Exception - <cause> - Function - <phase> - line: <n>" and ends
    // with a newline.
    EXPECT_NE(std::string::npos,
              logged.find("Exception - boom - Function - executeTransaction - line: " +
                          std::to_string(command.executeLine) + "\n"))
        << logged;
    EXPECT_NE(std::string::npos,
              logged.find("Exception - observer broke - Function - commitTransaction - line: " +
                          std::to_string(command.commitLine) + "\n"))
        << logged;
}
