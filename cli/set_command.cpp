// tessaly-cli set: new settings for one camera, with the save flow's checks, sent on the card
// the camera answered on.
#include "cli/command.h"
#include "cli/onvif_target.h"
#include "cli/password_prompt.h"
#include "cli/search_reports.h"

#include "base/process_guard.h"
#include "core/addresses.h"
#include "core/computer_facts.h"
#include "core/formats.h"
#include "core/known_addresses.h"
#include "core/plan.h"
#include "core/save_flow.h"
#include "core/search_report.h"
#include "core/text_fill.h"

namespace tessaly::cli {

namespace {

// Sends one camera new settings and, if asked, waits for it to come back. Run handles CTP cameras:
// it finds the record, lays the changes over it, checks the result, and only then reads the
// password and sends. RunOnvif takes over for ONVIF cameras, whose current settings must first be
// read with the password. Both build on Given, which tells an option left out from one given
// empty, and both return early with an exit status once the reason has been said.
class SetCommand final : public Command
{
public:
    CLI::App* Register(CLI::App& app) override
    {
        CLI::App* command = app.add_subcommand(
            "set", "Send one camera new settings; every setting not given keeps the camera's value");
        command
            ->add_option("SN", m_serial,
                         "The camera's serial number, or an ONVIF camera's endpoint reference (urn:uuid:...) or "
                         "address")
            ->required();
        command->add_option("--current-ip", m_currentIp,
                            "The camera's current address: which of its records is meant when it answers from two "
                            "interfaces");
        auto* dhcp = command->add_flag("--dhcp", m_dhcp, "Take the address by DHCP");
        auto* ip = command->add_option("--ip", m_ip, "New fixed address");
        // The exclusion works both ways and is enforced while parsing, so Run never sees --dhcp
        // together with --ip. The same holds for --same-as-pc and --dhcp below.
        dhcp->excludes(ip);
        // Pairs each option with the field it fills, for Given to look up by the field's address.
        // The pointers lead into this object, so it must not be moved or copied between Register
        // and Run.
        m_given = {
            { ip, &m_ip },
            { command->add_option("--netmask", m_netmask, "New netmask"), &m_netmask },
            { command->add_option("--gateway", m_gateway, "New default gateway"), &m_gateway },
            { command->add_option("--dns1", m_dns1, "New first DNS server"), &m_dns1 },
            { command->add_option("--dns2", m_dns2, "New second DNS server"), &m_dns2 },
            { command->add_option("--name", m_name, "New name (at most 39 bytes)"), &m_name },
            { command->add_option("--port", m_port, "New service port (0 to 65535)"), &m_port },
        };
        command
            ->add_flag("--same-as-pc", m_sameAsPc,
                       "Take the mask, the gateway and the DNS servers of the PC's card that the camera "
                       "answered on, and a free address there when the camera lies outside its subnet")
            ->excludes(dhcp);
        command->add_flag("--force", m_force, "Send even when another camera or this PC holds the new address");
        AddWaitOption(*command, m_waitSeconds);
        command->add_flag("--dry-run", m_dryRun, "Print the datagram (password masked) and send nothing");
        m_password.Register(*command);
        m_onvif.Register(*command);
        return command;
    }

    int Run(Context& context) override
    {
        if (NamesOnvifCamera(m_serial))
            return RunOnvif(context);
        // Input that can be judged without the camera's record is refused before anything is sent.
        SaveInput unseen;
        // The changes are applied to a throwaway input just for the errors they raise; the real
        // input is built from the camera's record further down.
        unseen.ip = "0.0.0.0";
        unseen.dhcp = true;
        const std::vector<std::string> inputErrors = ApplyChanges(Changes(), unseen, context.language);
        for (const std::string& error : inputErrors)
            Say(error);
        if (!inputErrors.empty())
            return kExitUsage;

        // A new address needs the whole segment's list for the conflict check and the free
        // address; otherwise the targeted HELO suffices.
        const bool needsAll = Given(m_ip).has_value() || m_sameAsPc;
        // With neither --ip nor --same-as-pc, the list normally holds this camera's records alone,
        // so the conflict check below then rests on those and the neighbour addresses.
        int status = kExitDone;
        std::optional<SearchOutcome> found = FindCameraAndReport(context, m_serial, needsAll, status);
        if (!found)
            return status;
        const SearchResult* result = &found->result;
        const RecordChoice choice = ChooseRecord(result->records, m_serial, Optional(m_currentIp), context.language);
        if (!choice.index) {
            Say(choice.error);
            // If the camera did answer, the choice among its records failed, which is a matter of
            // the arguments. Otherwise it was not found.
            return HasSerial(result->records) ? kExitUsage : kExitNotFound;
        }
        // A reference into `found`, which must therefore stay unchanged until the last use of
        // `camera`.
        const CameraInfo& camera = result->records[*choice.index];
        // Kept for the sending, which goes out on this card's interface; a default card stands in
        // when none was recorded for the reply.
        const ReplyCard card = *choice.index < result->cards.size() ? result->cards[*choice.index] : ReplyCard {};

        // Who holds which address: the same rule for the free address and the conflict check.
        const std::vector<uint32_t> neighbours = context.network.NeighbourAddresses();
        const KnownAddresses known = KnownAddressesOf(*found, neighbours);
        SaveInput input = SaveInputFromRecord(camera);
        if (m_sameAsPc)
            ApplySameAsPc(found->pc, input, card, result->records, known);
        const std::vector<std::string> errors = ApplyChanges(Changes(), input, context.language);
        for (const std::string& error : errors)
            Say(error);
        if (!errors.empty())
            return kExitUsage;
        if (m_sameAsPc) {
            // What goes out, also where --ip or --netmask overrode the choice.
            SameAsPcResult chosen;
            chosen.ip = input.ip;
            chosen.netmask = input.netmask;
            chosen.gateway = input.gateway;
            chosen.ipChanged = input.ip != camera.ip;
            Say(SameAsPcChoiceText(m_serial, chosen, context.language));
        }

        // With DHCP there is no fixed address to compare. Unlike for an ONVIF camera, the check
        // runs even when the address stays the same.
        if (!input.dhcp && !m_force) {
            const AddressConflict conflict = known.HolderOf(input.ip, m_serial);
            if (conflict.holder != AddressConflict::Holder::None) {
                Say(AddressConflictText(conflict, ConflictAsk::Force, context.language));
                return kExitUsage;
            }
        }

        // The checks come before the password is asked for; the placeholder stands in for it.
        input.password = "********";
        const SavePlan checked = PrepareSave(input, &camera);
        if (checked.check != SaveCheck::Ready)
            return Refuse(context, checked);
        // The plan still holds the placeholder here, so a dry run neither asks for the password
        // nor has it in memory.
        if (m_dryRun)
            return WriteOut(MaskedSetIpDatagram(checked.settings)) ? kExitDone : kExitOutputFailed;
        // The placeholder must not remain, or it could be taken for a password the user entered.
        input.password.clear();

        std::optional<std::string> password = m_password.Read(context);
        if (!password)
            return kExitUsage;
        // The guards hold references, so each is declared after the string it wipes and is
        // destroyed before it. The guard on the input is in place before the password moves in,
        // and the one on the source stays, as a moved-from string has no specified content.
        const WipeOnExit wipeRead(*password);
        const WipeOnExit wipeInput(input.password);
        input.password = std::move(*password);
        // The plan is prepared anew because the checked one carries the placeholder. This time the
        // password itself is checked too, so a refusal is still possible.
        SavePlan plan = PrepareSave(input, &camera);
        const WipeOnExit wipeSent(plan.settings.password);
        WipeSecret(input.password);
        if (plan.check != SaveCheck::Ready)
            return Refuse(context, plan);
        const SetIpReport sent = SendSettings(context.network, plan.settings, card.interfaceIndex);
        // Wiped at once instead of at the end of the scope, since the wait below can take many
        // seconds. The remaining settings are still needed to recognise the camera.
        WipeSecret(plan.settings.password);
        const SetIpOutcome& outcome = sent.outcome;
        Say(SetIpOutcomeMessage(outcome, sent.portHolders, context.language, card).text);
        // Only an accepted change is worth waiting for. A wait of zero or less means that the
        // outcome of the sending is the final word.
        if (outcome.kind != SETIP_ACCEPTED || m_waitSeconds <= 0)
            return ExitStatusOf(outcome);

        SearchRequest again;
        again.serial = m_serial.c_str();
        // The wait is given in seconds, fractions included, and cut to whole milliseconds: 2.5
        // becomes 2500.
        const bool back
            = WaitUntil(context, again, std::chrono::milliseconds(static_cast<int64_t>(m_waitSeconds * 1000)),
                        [&](const SearchResult& found) {
                            // The camera may answer with several records, one for each interface,
                            // and a single one with the new settings is enough.
                            for (const CameraInfo& record : found.records) {
                                if (CameBackWith(record, plan.settings))
                                    return true;
                            }
                            return false;
                        });
        if (back) {
            Say(text::Fill(text::Pick(context.language, "Camera %1 is back with its new settings.",
                                      "摄像机%1已以新设置重新出现。"),
                           { QuotedCell(m_serial) }));
            return kExitDone;
        }
        Say(text::Fill(text::Pick(context.language, "Camera %1 did not come back with its new settings in time.",
                                  "摄像机%1没有及时以新设置重新出现。"),
                       { QuotedCell(m_serial) }));
        // The camera accepted the settings but was not seen with them in time, which has its own
        // status, so that a script can tell it from a refusal.
        return kExitNotBack;
    }

private:
    // An ONVIF camera: read its settings, check the new ones, save them through the device
    // service and watch for it at its new address.
    int RunOnvif(Context& context)
    {
        // Options that would have no effect are refused instead of ignored. Given also catches one
        // passed with an empty value; --current-ip is not in its table and is tested by its text.
        if (Given(m_name) || Given(m_port) || m_sameAsPc || !m_currentIp.empty()) {
            Say(text::Pick(context.language,
                           "--name, --port, --same-as-pc and --current-ip do not apply to an ONVIF camera.",
                           "--name、--port、--same-as-pc和--current-ip不适用于ONVIF摄像机。"));
            return kExitUsage;
        }
        // The CTP cameras too: the conflict check counts every camera's address.
        int status = kExitDone;
        std::optional<OnvifTarget> target = FindOnvifCameraAndReport(context, m_serial, status, SearchProtocols::All);
        if (!target)
            return status;
        // The password is needed this early because the current settings are read with it, so a
        // dry run asks for it too.
        std::optional<std::string> password = m_password.Read(context);
        if (!password)
            return kExitUsage;
        const WipeOnExit wipeRead(*password);
        OnvifAccess access;
        access.record = target->record;
        access.user = m_onvif.user;
        access.acceptUntrustedCertificate = m_onvif.acceptUntrustedCertificate;
        // The guard comes before the assignment, so that no exit in between leaves the text
        // behind. The password is copied, not moved, because it is assigned once more before the
        // save.
        const WipeOnExit wipeAccess(access.password);
        access.password = *password;
        const std::vector<HostCard>& cards = target->outcome.pc.cards;
        const OnvifReadResult read = context.network.ReadOnvif(access, cards, context.language);
        if (!read.ok) {
            Say(read.failure.text);
            return ExitStatusOfOnvifFailure(read.failure);
        }
        const OnvifSettings& now = read.settings;
        OnvifSaveInput input;
        // --dhcp turns DHCP on, and a camera already using it keeps it unless --ip is given. So
        // --dns1 alone leaves such a camera on DHCP, while --ip makes its address fixed.
        input.dhcp = m_dhcp || (now.dhcp && !Given(m_ip));
        // The camera's value fills in only for an option that was left out. One given empty, such
        // as --gateway "", passes the empty text on.
        input.ip = Given(m_ip).value_or(now.address);
        input.netmask = Given(m_netmask).value_or(now.netmask);
        input.gateway = Given(m_gateway).value_or(now.gateway);
        input.dns1 = Given(m_dns1).value_or(now.dns1);
        input.dns2 = Given(m_dns2).value_or(now.dns2);
        // Keeping the current address cannot create a new conflict, so the neighbours are asked
        // for only when the address changes.
        if (!input.dhcp && !m_force && input.ip != now.address) {
            const std::vector<uint32_t> neighbours = context.network.NeighbourAddresses();
            const KnownAddresses known = KnownAddressesOf(target->outcome, neighbours);
            const AddressConflict conflict = known.HolderOf(input.ip, target->record.endpoint);
            if (conflict.holder != AddressConflict::Holder::None) {
                Say(AddressConflictText(conflict, ConflictAsk::Force, context.language));
                return kExitUsage;
            }
        }
        // A dry run ends after the checks: the camera has been read, but SaveOnvif is not reached.
        if (m_dryRun)
            return kExitDone;
        access.password = *password;
        const OnvifSaveResult saved = context.network.SaveOnvif(access, now, input, cards, context.language);
        WipeSecret(*password);
        // The steps done are told before any failure, because a save that stops halfway may
        // already have changed part of the settings.
        for (const OnvifStepReport& step : saved.steps) {
            if (step.outcome == StepOutcome::Done && !step.text.empty())
                Say(step.text);
        }
        if (!saved.ok) {
            if (!saved.failure.text.empty())
                Say(saved.failure.text);
            return ExitStatusOfOnvifFailure(saved.failure);
        }
        if (m_waitSeconds <= 0)
            return kExitDone;
        onvif::OnvifRecord camera = target->record;
        OnvifWatchRequest watch = WatchRequestAfterSave(camera, input, saved);
        watch.patience = std::chrono::milliseconds(static_cast<int64_t>(m_waitSeconds * 1000));
        const OnvifWatchResult back = context.network.WatchOnvif(watch);
        // Under DHCP the new address is not known beforehand, so the message gets an empty text in
        // place of the address from the input.
        Say(OnvifWatchText(back, input.dhcp ? std::string_view() : std::string_view(input.ip), context.language));
        return back.back ? kExitDone : kExitNotBack;
    }

    static std::optional<std::string> Optional(const std::string& text)
    {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }

    // Tells a camera that answered, but whose record could not be chosen, from one that is absent.
    bool HasSerial(const std::vector<CameraInfo>& records) const
    {
        for (const CameraInfo& record : records) {
            if (m_serial == record.sn)
                return true;
        }
        return false;
    }

    static int Refuse(const Context& context, const SavePlan& plan)
    {
        Say(SavePlanMessage(plan, context.language).text);
        return kExitUsage;
    }

    // The value of a setting option when it was given, even empty.
    std::optional<std::string> Given(const std::string& value) const
    {
        // The match is by address, not by content, so the argument must be the member itself: a
        // copy would match nothing and count as not given. The option's count tells --dns2 "" (an
        // empty text) from no --dns2 at all (none).
        for (const auto& [option, target] : m_given) {
            if (target == &value)
                return option->count() > 0 ? std::optional<std::string>(value) : std::nullopt;
        }
        return std::nullopt;
    }

    SettingChanges Changes() const
    {
        SettingChanges changes;
        changes.ip = Given(m_ip);
        changes.netmask = Given(m_netmask);
        changes.gateway = Given(m_gateway);
        changes.dns1 = Given(m_dns1);
        changes.dns2 = Given(m_dns2);
        changes.name = Given(m_name);
        changes.port = Given(m_port);
        // Set only when the flag was given. Without it the field stays unset, which is not the
        // same as asking for DHCP to be off.
        if (m_dhcp)
            changes.dhcp = true;
        return changes;
    }

    // The details panel's "Same as this computer" for the camera's card, with the local IP
    // chosen as showing the camera chooses it: the address it answered to.
    void ApplySameAsPc(const PcFacts& facts, SaveInput& input, const ReplyCard& card,
                       const std::vector<CameraInfo>& records, const KnownAddresses& known) const
    {
        // The result overwrites the address fields and both DNS servers of `input`, so this has to
        // run before the user's options are applied. The request points to `card` and `known`,
        // which must outlive the call below.
        const ChosenCardFacts chosen = FactsForChosenAddress(facts, DefaultChosenAddress(facts, card.address));
        SameAsPcRequest request = SameAsPcRequestFor(chosen, &card, input.ip);
        request.lastSearch = records;
        request.cameraSn = m_serial;
        request.known = &known;
        const SameAsPcResult same = SameAsThisComputer(request, facts);
        input.ip = same.ip;
        input.netmask = same.netmask;
        input.gateway = same.gateway;
        input.dns1 = same.dns1;
        input.dns2 = same.dns2;
        // The values just taken are fixed ones, so DHCP is switched off even if the camera's
        // record had it on.
        input.dhcp = false;
    }

    std::string m_serial;
    std::string m_currentIp;
    bool m_dhcp = false;
    std::string m_ip, m_netmask, m_gateway, m_dns1, m_dns2, m_name, m_port;
    // Filled by Register; while it is empty, Given reports every setting as left out.
    std::vector<std::pair<CLI::Option*, const std::string*>> m_given;
    bool m_sameAsPc = false;
    bool m_force = false;
    double m_waitSeconds = 0;
    bool m_dryRun = false;
    PasswordOptions m_password;
    OnvifOptions m_onvif;
};

} // namespace

std::unique_ptr<Command> MakeSetCommand()
{
    return std::make_unique<SetCommand>();
}

} // namespace tessaly::cli
