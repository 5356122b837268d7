// Tests of the transaction runner with a scripted command: answers and which phases ran.
#include "manager/CommandFactory.hpp"
#include "manager/TransactionRunner.hpp"
#include "tools/CommandException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Quolen::Command::Observer;
using Quolen::Command::observerType;
using Quolen::Command::WebExtensionCommand;

/// How one phase of the scripted command ends.
enum class Outcome { pass, refuse, commandException, standardException, otherThrow };

// One outcome per phase, each defaulting to pass. Aggregate initialisation fills the fields in
// declaration order, so {Outcome::pass, Outcome::refuse} refuses only configure.
struct Script {
    Outcome validate = Outcome::pass;
    Outcome configure = Outcome::pass;
    Outcome execute = Outcome::pass;
    Outcome commit = Outcome::pass; // refuse: commit returns ""
    Outcome rollback = Outcome::pass;
};

// Records the name of each phase it enters and the request it received. The two vectors belong to
// the test and must outlive the command.
class ScriptedCommand : public WebExtensionCommand {
public:
    ScriptedCommand(Script script, std::vector<std::string>& ran, std::vector<std::string>& requests)
        : m_script(script), m_ran(ran), m_requests(requests)
    {
    }

    bool validateTransaction(const std::string& request) override { return step("validate", m_script.validate, request); }
    bool configureTransaction(const std::string& request) override { return step("configure", m_script.configure, request); }
    bool executeTransaction(const std::string& request) override { return step("execute", m_script.execute, request); }
    std::string commitTransaction(const std::string& request) override
    {
        // Commit returns text instead of a bool. A refusal becomes "", which the runner treats as
        // failure. A pass gives the success line that is the whole answer in the "all pass" case.
        return step("commit", m_script.commit, request) ? "{\"success\":\"done\"}\n" : "";
    }
    bool rollbackTransaction(const std::string& request) override { return step("rollback", m_script.rollback, request); }

private:
    // The phase is recorded before the outcome is applied, so a phase that throws still appears in
    // m_ran.
    bool step(const std::string& phase, Outcome outcome, const std::string& request)
    {
        m_ran.push_back(phase);
        m_requests.push_back(request);
        switch (outcome) {
        case Outcome::pass: return true;
        case Outcome::refuse: return false;
        case Outcome::commandException: throw Quolen::Exceptions::CommandException("T in " + phase);
        case Outcome::standardException: throw std::runtime_error("broken " + phase);
        // Throws an int, which derives from no exception class. This reaches the runner's
        // catch-all, whose answer names the transaction.
        case Outcome::otherThrow: throw 7;
        }
        // Reached only for a value outside the five enumerators.
        return false;
    }

    Script m_script;
    std::vector<std::string>& m_ran;
    std::vector<std::string>& m_requests;
};

TEST(TransactionRunner, drivesThePhasesInOrderAndAnswersEveryFailure)
{
    struct Case {
        const char* what;
        const char* name;
        Script script;
        std::string answer;
        std::vector<std::string> ran;
    };
    // Rollback follows a successful commit. In "rollback false" the commit already succeeded, yet
    // the refused rollback still turns the answer into an error.
    const std::vector<std::string> all = {"validate", "configure", "execute", "commit", "rollback"};
    // In "configure false" only validate and configure ran: the runner stops at the first refusal
    // and calls no rollback. A CommandException answer carries its "Error at Command: " prefix, a
    // std::exception answer only its what(), and a thrown int only the transaction name.
    const std::vector<Case> cases = {
        {"all pass", "Ping", {}, "{\"success\":\"done\"}\n", all},
        {"validate false", "Ping", {Outcome::refuse}, "{\"error\":\"Resultado Validate não experado\"}\n",
         {"validate"}},
        {"configure false", "Ping", {Outcome::pass, Outcome::refuse},
         "{\"error\":\"Resultado Configure não experado\"}\n", {"validate", "configure"}},
        {"execute false", "Ping", {Outcome::pass, Outcome::pass, Outcome::refuse},
         "{\"error\":\"Resultado Execute não experado\"}\n", {"validate", "configure", "execute"}},
        {"commit empty", "Ping", {Outcome::pass, Outcome::pass, Outcome::pass, Outcome::refuse},
         "{\"error\":\"Resultado Commit não experado\"}\n", {"validate", "configure", "execute", "commit"}},
        {"rollback false", "Ping", {Outcome::pass, Outcome::pass, Outcome::pass, Outcome::pass, Outcome::refuse},
         "{\"error\":\"Resultado Rollback não experado\"}\n", all},
        {"command exception", "Ping", {Outcome::pass, Outcome::commandException},
         "{\"error\":\"Error at Command: T in configure\"}\n", {"validate", "configure"}},
        {"standard exception", "Ping", {Outcome::pass, Outcome::pass, Outcome::standardException},
         "{\"error\":\"broken execute\"}\n", {"validate", "configure", "execute"}},
        {"non-standard throw names its runner", "SignWithPKCS5", {Outcome::otherThrow},
         "{\"error\":\"Generic Exception in transaction SignWithPKCS5\"}\n", {"validate"}},
        {"non-standard throw in commit", "InstallA3Certificate",
         {Outcome::pass, Outcome::pass, Outcome::pass, Outcome::otherThrow},
         "{\"error\":\"Generic Exception in transaction InstallA3Certificate\"}\n",
         {"validate", "configure", "execute", "commit"}},
    };

    for (const auto& c : cases) {
        std::vector<std::string> ran;
        std::vector<std::string> requests;
        std::string createdFor;
        const auto create = [&](std::string name) -> WebExtensionCommand* {
            createdFor = name;
            return new ScriptedCommand(c.script, ran, requests);
        };

        const std::string answer =
            Quolen::Manager::runTransaction(c.name, "{\"r\":1}", [](std::string, observerType) {}, create);

        EXPECT_EQ(c.answer, answer) << c.what;
        EXPECT_EQ(c.ran, ran) << c.what;
        EXPECT_EQ(c.name, createdFor) << c.what;
        for (const auto& request : requests) {
            EXPECT_EQ("{\"r\":1}", request) << c.what;
        }
    }
}

TEST(TransactionRunner, subscribesTheObserverOnce)
{
    // Counts only the validateBegin notifications.
    int begins = 0;
    const Observer counting = [&begins](std::string, observerType type) {
        if (type == observerType::validateBegin) {
            ++begins;
        }
    };
    const auto create = [](std::string) -> WebExtensionCommand* {
        // The base bodies notify and then refuse.
        return new WebExtensionCommand();
    };
    EXPECT_EQ("{\"error\":\"Resultado Validate não experado\"}\n",
              Quolen::Manager::runTransaction("Ping", "{}", counting, create));
    // Exactly one validateBegin shows the observer was attached once. A second attachment would
    // make the count 2.
    EXPECT_EQ(1, begins);
}

TEST(TransactionRunner, aTransactionWithoutACommandGetsAClearErrorAnswer)
{
    // A factory that has no command for the name. The runner answers with a JSON error naming the
    // transaction instead of throwing.
    const auto none = [](std::string) -> WebExtensionCommand* { return nullptr; };
    EXPECT_EQ("{\"error\":\"Command not available for transaction DNA\"}\n",
              Quolen::Manager::runTransaction("DNA", "{}", [](std::string, observerType) {}, none));
}

TEST(CommandFactory, unknownNamesGiveNoCommand)
{
    // Only exact names match: lower case, empty, a trailing space and a name outside the
    // transaction list all give nullptr.
    for (const char* name : {"sign", "", "Sign ", "QuolenConfig"}) {
        EXPECT_EQ(nullptr, Quolen::Manager::createCommand(name)) << name;
    }
}

} // namespace
