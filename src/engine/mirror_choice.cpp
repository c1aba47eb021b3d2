/*
 * Turns a label into a plan with its description, or into a refusal, by translating what
 * mirror_for_label resolved; nothing is opened here.
 */
#include "engine/mirror_choice.h"

#include "engine/source_list.h"

#include <variant>

namespace brevanta {

MirrorDescription describe_mirror(const MirrorPlan& plan, int source_index) {
    return MirrorDescription{source_index,        device_name(plan.capture), plan.capture.index,
                             device_name(plan.speaker), plan.speaker.index,  plan.input.channels,
                             plan.output.channels, plan.sample_rate};
}

ResolvedChoice resolve_choice(DeviceCatalogue& library, const std::string& label) {
    std::optional<LabelledMirror> labelled = mirror_for_label(library, label);
    if (!labelled) return {MirrorChoice{ChoiceResult::not_offered, std::nullopt, {}}, std::nullopt};
    if (const MirrorRefusal* refusal = std::get_if<MirrorRefusal>(&labelled->resolved)) {
        // This start value covers a refusal that no case names: a new MirrorRefusal without its
        // own case would be reported as no_recording_end.
        ChoiceResult result = ChoiceResult::no_recording_end;
        switch (*refusal) {
        case MirrorRefusal::no_recording_end: result = ChoiceResult::no_recording_end; break;
        case MirrorRefusal::no_default_speaker: result = ChoiceResult::no_default_speaker; break;
        case MirrorRefusal::speaker_is_source: result = ChoiceResult::speaker_is_source; break;
        }
        return {MirrorChoice{result, std::nullopt, {}}, std::nullopt};
    }
    MirrorPlan plan = std::get<MirrorPlan>(std::move(labelled->resolved));
    // The description reads the plan, so it comes before the move below; labelled->index is still
    // intact, since only resolved was moved from.
    MirrorChoice choice{ChoiceResult::opened, describe_mirror(plan, labelled->index), {}};
    return {std::move(choice), std::move(plan)};
}

}  // namespace brevanta
