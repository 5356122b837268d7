// The order of checks, error boxes, notices, emptied fields and focus moves of
// both PIN dialogs, driven through the real widgets with GTK's public calls.
#include "GtkLookup.hpp"
#include "support/XSession.hpp"

#include "dialog/QuolenDllDialog.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace QuolenTest;

// The validator returns this text for a wrong PIN, and the dialog must show it unchanged in its
// error box.
const std::string kRefusal = "Pin incorreto. Informe novamente.";
// 2048 characters trips the too-long check, while kLongest at 2047 is the longest PIN that still
// reaches the validator.
const std::string kTooLong(2048, 'a');
const std::string kLongest(2047, 'b');

// SetPin and SetConfirmation fill entries at once, Look records the widget state, ClickOk,
// ClickCancel and Close are queued to an idle callback, and AnswerYes and AnswerNo are used only
// by answerBox.
enum class Action { SetPin, SetConfirmation, ClickOk, ClickCancel, Close, AnswerYes, AnswerNo, Look };

struct Step {
    Action action;
    // Read only by SetPin and SetConfirmation.
    std::string text;
};

// Keeps event strings readable: a text over 100 characters becomes its length, so kTooLong shows
// as "<2048 chars>".
std::string shown(const std::string& text)
{
    return text.size() > 100 ? "<" + std::to_string(text.size()) + " chars>" : text;
}

// Plays a script against the dialog from timer callbacks on the dialog's own
// loop. Actions that may open a box run from a one-shot idle callback, so the
// timer keeps firing inside the box's nested loop and can answer it.
class ScriptPlayer {
public:
    ScriptPlayer(std::vector<Step> steps, std::vector<std::string>& events)
        : m_steps(std::move(steps)), m_events(events)
    {
        // Fires every 15 ms on the default context, so it runs inside the dialog's loop and inside
        // the loop of any box that loop opens.
        m_timer = g_timeout_add(15, &ScriptPlayer::onTick, this);
    }
    // The player's scope ends right after the dialog call returns, so removing the timer here
    // stops it from calling a destroyed object.
    ~ScriptPlayer() { g_source_remove(m_timer); }
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

private:
    static gboolean onTick(gpointer self)
    {
        static_cast<ScriptPlayer*>(self)->tick();
        // Stays installed until the destructor removes it.
        return G_SOURCE_CONTINUE;
    }

    void tick()
    {
        // At 15 ms a tick, 4000 ticks give the dialog at least about 60 seconds.
        if (++m_ticks > 4000) {
            // A dialog that never ends must fail the test, not hang it.
            m_events.push_back("timeout");
            if (GtkWidget* dialog = findPinDialog()) {
                // Destroying the dialog makes the blocked dialog call return, so the mismatched
                // events show up as a failure.
                gtk_widget_destroy(dialog);
            }
            return;
        }
        // An open box is answered before any further step is taken, on every tick.
        if (GtkWidget* box = findMessageBox()) {
            answerBox(box);
            return;
        }
        // No new step starts while a queued action has not run yet or is still inside a click, nor
        // after the script ends.
        if (m_actionPending || m_inAction || m_next == m_steps.size()) {
            return;
        }
        GtkWidget* dialog = findPinDialog();
        if (dialog == nullptr) {
            return;
        }
        if (m_steps[m_next].action == Action::AnswerYes || m_steps[m_next].action == Action::AnswerNo) {
            // Closing the window goes through GTK's own idle callback: the box
            // comes a little later. Only answerBox takes this step.
            return;
        }
        // m_next moves on before the action runs, so a box opened by this step sees the following
        // step as the one after it.
        const Step& step = m_steps[m_next++];
        switch (step.action) {
        case Action::SetPin:
            gtk_entry_set_text(GTK_ENTRY(findNamed(dialog, "pin-entry")), step.text.c_str());
            break;
        case Action::SetConfirmation:
            gtk_entry_set_text(GTK_ENTRY(findNamed(dialog, "pin-confirmation-entry")), step.text.c_str());
            break;
        case Action::Look:
            m_events.push_back(describe(dialog));
            break;
        // Reached for ClickOk, ClickCancel and Close, which may open a modal box; running them
        // from an idle callback lets this tick return first, so the timer keeps firing inside the
        // box's nested loop.
        default:
            m_actionPending = true;
            m_action = step.action;
            g_idle_add(&ScriptPlayer::onAction, this);
        }
    }

    static gboolean onAction(gpointer self)
    {
        static_cast<ScriptPlayer*>(self)->act();
        // Each queued action runs exactly once.
        return G_SOURCE_REMOVE;
    }

    void act()
    {
        m_actionPending = false;
        // A click may block in a box's nested loop; while this flag is set, ticks there only
        // answer boxes and start no new step.
        m_inAction = true;
        GtkWidget* dialog = findPinDialog();
        // The dialog may already have ended by the time the idle callback runs.
        if (dialog != nullptr) {
            switch (m_action) {
            case Action::ClickOk:
                gtk_button_clicked(GTK_BUTTON(findNamed(dialog, "ok-button")));
                break;
            case Action::ClickCancel:
                gtk_button_clicked(GTK_BUTTON(findNamed(dialog, "cancel-button")));
                break;
            case Action::Close:
                gtk_window_close(GTK_WINDOW(dialog));
                break;
            default:
                break;
            }
        }
        m_inAction = false;
    }

    void answerBox(GtkWidget* box)
    {
        // describeMessageBox gives "title|text", as in the expected events built in checkCases.
        m_events.push_back("box " + describeMessageBox(box));
        // Only the close confirmation has an empty title; every other box is an error box and is
        // answered OK below.
        if (GTK_MESSAGE_DIALOG(box) && gtk_window_get_title(GTK_WINDOW(box)) != nullptr &&
            std::string(gtk_window_get_title(GTK_WINDOW(box))).empty()) {
            // The close confirmation: the script says which button to press.
            const bool yes = m_next < m_steps.size() && m_steps[m_next].action == Action::AnswerYes;
            if (m_next < m_steps.size()) {
                ++m_next;
            }
            // "Cancelar" ends the dialog and "Voltar a instalar" keeps it, as
            // CloseWithoutCancelAsksFirst expects: after No, Look still shows pin=1234.
            GtkWidget* button = findButton(box, yes ? "Cancelar" : "Voltar a instalar");
            m_events.push_back(std::string("press ") + (button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "?"));
            if (button != nullptr) {
                gtk_button_clicked(GTK_BUTTON(button));
            } else {
                // With no matching button the event reads "press ?" and the box gets a No
                // response, so the test fails instead of hanging.
                gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
            }
            return;
        }
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    }

    static std::string describe(GtkWidget* dialog)
    {
        // Only the confirmation dialog has this entry; its absence leaves the confirmation part
        // out of the state.
        GtkWidget* confirmation = findNamed(dialog, "pin-confirmation-entry");
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
        std::string state = "pin=" + shown(gtk_entry_get_text(GTK_ENTRY(findNamed(dialog, "pin-entry"))));
        if (confirmation != nullptr) {
            state += " confirmation=" + shown(gtk_entry_get_text(GTK_ENTRY(confirmation)));
        }
        // Produces for example "pin= focus=pin-entry cancel=hidden" for an empty single-field
        // dialog without cancel.
        state += " focus=" + std::string(focus != nullptr ? gtk_widget_get_name(focus) : "none");
        state += gtk_widget_get_visible(findNamed(dialog, "cancel-button")) ? " cancel=shown" : " cancel=hidden";
        return state;
    }

    std::vector<Step> m_steps;
    // Shared with the validator, so box, notice and validator events interleave in the order they
    // happen.
    std::vector<std::string>& m_events;
    std::size_t m_next = 0;
    unsigned m_ticks = 0;
    bool m_actionPending = false;
    bool m_inAction = false;
    Action m_action = Action::Look;
    // Source id of the tick timer, needed to remove it in the destructor.
    guint m_timer = 0;
};

// Exactly one of showPin or showPinConfirmation runs, chosen by confirmation; expectedResult is
// empty when the dialog ends by cancel or close.
struct CheckCase {
    const char* name;
    bool confirmation;
    bool allowCancel;
    std::string acceptedPin;
    std::string refusalMessage;
    std::vector<Step> steps;
    std::vector<std::string> expectedEvents;
    std::string expectedResult;
};

// After a failed check the dialog passes a notice starting with "Dialogs Erro:" to the validator;
// a too-long PIN ends in "-0" in the single dialog and "-1" in the confirmation dialog, and a
// too-long confirmation ends in "-2".
std::vector<CheckCase> checkCases()
{
    using A = Action;
    const std::string tooLongBox = "box Erro|Senha deve ser menor.";
    const std::string emptyBox = "box Erro|A senha deve ser preenchida.";
    const std::string refusedBox = "box Erro|" + kRefusal;
    // The close confirmation's title is empty, hence the bare "|" after "box".
    const std::string closeBox =
        "box |Atenção!! Você está fechando o dialogo e irá perder seu certificado.\nDeseja fechar o dialogo?";
    return {
        {"PinEmptyThenAccepted", false, false, "1234", kRefusal,
         {{A::Look, ""}, {A::ClickOk, ""}, {A::Look, ""}, {A::SetPin, "1234"}, {A::ClickOk, ""}},
         {"pin= focus=pin-entry cancel=hidden", emptyBox, "validator Dialogs Erro:A senha deve ser preenchida.",
          "pin= focus=pin-entry cancel=hidden", "validator 1234"},
         "1234"},
        {"PinTooLongKeepsTextThenLongestReachesValidator", false, true, kLongest, kRefusal,
         {{A::SetPin, kTooLong}, {A::ClickOk, ""}, {A::Look, ""}, {A::SetPin, kLongest}, {A::ClickOk, ""}},
         {tooLongBox, "validator Dialogs Erro:Senha deve ser menor-0.", "pin=<2048 chars> focus=pin-entry cancel=shown",
          "validator <2047 chars>"},
         kLongest},
        {"PinRefusedThenAccepted", false, true, "1234", kRefusal,
         {{A::SetPin, "0000"}, {A::ClickOk, ""}, {A::Look, ""}, {A::SetPin, "1234"}, {A::ClickOk, ""}},
         {"validator 0000", refusedBox, "pin= focus=pin-entry cancel=shown", "validator 1234"},
         "1234"},
        {"RefusalMessageWithAccentsShownAsIs", false, true, "1234", "Senha inválida: ação não concluída",
         {{A::SetPin, "9"}, {A::ClickOk, ""}, {A::ClickCancel, ""}},
         {"validator 9", "box Erro|Senha inválida: ação não concluída"},
         ""},
        {"RefusalMessageNotUtf8ShownRepaired", false, true, "1234", "Senha inv\xE1lida",
         {{A::SetPin, "9"}, {A::ClickOk, ""}, {A::ClickCancel, ""}},
         {"validator 9", "box Erro|Senha inv\xEF\xBF\xBDlida"},
         ""},
        {"ThrowingValidatorCountsAsRefusal", false, true, "1234", kRefusal,
         {{A::SetPin, "throw"}, {A::ClickOk, ""}, {A::Look, ""}, {A::SetPin, "1234"}, {A::ClickOk, ""}},
         {"validator throw", "box Erro|Erro Genérico", "pin= focus=pin-entry cancel=shown", "validator 1234"},
         "1234"},
        {"PinTypedAsANoticeTextNeverReachesValidator", false, true, "1234", kRefusal,
         {{A::SetPin, "Dialogs Erro:Senhas nao conferem"}, {A::ClickOk, ""}, {A::Look, ""}, {A::ClickCancel, ""}},
         {"box Erro|Erro Genérico", "pin= focus=pin-entry cancel=shown"},
         ""},
        {"ConfirmationPinTooLong", true, true, "1234", kRefusal,
         {{A::SetPin, kTooLong}, {A::SetConfirmation, "x"}, {A::ClickOk, ""}, {A::Look, ""}, {A::ClickCancel, ""}},
         {tooLongBox, "validator Dialogs Erro:Senha deve ser menor-1.",
          "pin= confirmation=x focus=pin-entry cancel=shown"},
         ""},
        {"ConfirmationPinEmpty", true, true, "1234", kRefusal,
         {{A::SetConfirmation, "x"}, {A::ClickOk, ""}, {A::Look, ""}, {A::ClickCancel, ""}},
         {emptyBox, "validator Dialogs Erro:A senha deve ser preenchida.",
          "pin= confirmation=x focus=pin-entry cancel=shown"},
         ""},
        {"ConfirmationTooLongEmptiesPinField", true, true, "1234", kRefusal,
         {{A::SetPin, "abc"}, {A::SetConfirmation, kTooLong}, {A::ClickOk, ""}, {A::Look, ""}, {A::ClickCancel, ""}},
         {tooLongBox, "validator Dialogs Erro:Senha deve ser menor-2.",
          "pin= confirmation=<2048 chars> focus=pin-entry cancel=shown"},
         ""},
        {"ConfirmationEmpty", true, true, "1234", kRefusal,
         {{A::SetPin, "abc"}, {A::ClickOk, ""}, {A::Look, ""}, {A::ClickCancel, ""}},
         {"box Erro|A senha de confirmação deve ser preenchida.",
          "validator Dialogs Erro:A senha de confirmacao deve ser preenchida.",
          "pin=abc confirmation= focus=pin-confirmation-entry cancel=shown"},
         ""},
        {"ConfirmationMismatchEmptiesBoth", true, false, "abc", kRefusal,
         {{A::SetPin, "abc"}, {A::SetConfirmation, "abd"}, {A::ClickOk, ""}, {A::Look, ""},
          {A::SetPin, "abc"}, {A::SetConfirmation, "abc"}, {A::ClickOk, ""}},
         {"box Erro|Senhas não conferem.", "validator Dialogs Erro:Senhas nao conferem",
          "pin= confirmation= focus=pin-entry cancel=hidden", "validator abc"},
         "abc"},
        {"ConfirmationRefusedKeepsConfirmation", true, true, "1234", kRefusal,
         {{A::SetPin, "abc"}, {A::SetConfirmation, "abc"}, {A::ClickOk, ""}, {A::Look, ""},
          {A::SetPin, "1234"}, {A::SetConfirmation, "1234"}, {A::ClickOk, ""}},
         {"validator abc", refusedBox, "pin= confirmation=abc focus=pin-entry cancel=shown", "validator 1234"},
         "1234"},
        {"CloseWithCancelAllowedEndsAtOnce", false, true, "1234", kRefusal,
         {{A::SetPin, "1234"}, {A::Close, ""}},
         {},
         ""},
        {"CancelButtonEndsAtOnce", true, true, "1234", kRefusal,
         {{A::SetPin, "1234"}, {A::SetConfirmation, "1234"}, {A::ClickCancel, ""}},
         {},
         ""},
        {"CloseWithoutCancelAsksFirst", false, false, "1234", kRefusal,
         {{A::SetPin, "1234"}, {A::Close, ""}, {A::AnswerNo, ""}, {A::Look, ""}, {A::Close, ""}, {A::AnswerYes, ""}},
         {closeBox, "press Voltar a instalar", "pin=1234 focus=pin-entry cancel=hidden", closeBox, "press Cancelar"},
         ""},
        {"ConfirmationDialogCloseWithoutCancelAsksFirst", true, false, "1234", kRefusal,
         {{A::Close, ""}, {A::AnswerYes, ""}},
         {closeBox, "press Cancelar"},
         ""},
    };
}

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const CheckCase& check, std::ostream* out)
{
    *out << check.name;
}

class PinDialogChecks : public ::testing::TestWithParam<CheckCase> {
};

TEST_P(PinDialogChecks, followsTheOrderOfChecks)
{
    // arrange
    const CheckCase& check = GetParam();
    // The X session must exist before a dialog is built.
    XSession::instance();
    std::vector<std::string> events;
    // Notices are answered "accepted" on purpose: the dialog must ignore that.
    PinValidator validator = [&](std::string text) -> std::pair<bool, std::string> {
        // Records every call, notices included, so the expected events check that the dialog
        // ignores the accepted answer to a notice.
        events.push_back("validator " + shown(text));
        if (text == "throw") {
            // ThrowingValidatorCountsAsRefusal expects this to show "Erro Genérico" and empty the
            // PIN field, not to end the dialog.
            throw std::runtime_error("validator broke its promise");
        }
        if (isPinDialogNotice(text)) {
            return {true, "Erro Loged"};
        }
        // Only an exact match with acceptedPin is accepted; any other PIN gets the case's refusal
        // message.
        return {text == check.acceptedPin, text == check.acceptedPin ? "Logado com sucesso." : check.refusalMessage};
    };

    // act
    std::string result;
    {
        // Built before the dialog so its timer is already queued when the dialog's loop starts.
        ScriptPlayer player(check.steps, events);
        CQuolenDllDialog dialog;
        result = check.confirmation ? dialog.showPinConfirmation("Informe o PIN", &validator, check.allowCancel)
                                    : dialog.showPin("Informe o PIN", &validator, check.allowCancel);
    }

    // assert
    EXPECT_EQ(events, check.expectedEvents);
    // An empty result means the dialog ended by cancel or close.
    EXPECT_EQ(result, check.expectedResult);
}

// Test names come from each case's name, so each name must be a distinct valid identifier.
INSTANTIATE_TEST_SUITE_P(BothDialogs, PinDialogChecks, ::testing::ValuesIn(checkCases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

} // namespace
