#pragma once

#include "common/device_catalogue.h"
#include "common/mirror_choice.h"
#include "engine/mirror_plan.h"

#include <optional>
#include <string>

namespace brevanta {

// A choice of the entry labelled `label`, resolved in `library` as mirror_for_label does (of the
// playback devices with that label the first that works, else the first, whose resolution says
// what stops it): the plan to open, with its description, or the refusal. The result is opened
// when there is a plan (the caller opens it and says failed if that fails). A failing library
// query throws AudioError.
struct ResolvedChoice {
    MirrorChoice choice;
    std::optional<MirrorPlan> plan;
};
ResolvedChoice resolve_choice(DeviceCatalogue& library, const std::string& label);

// What the window says of the mirror `plan` of the playback device `source_index`.
MirrorDescription describe_mirror(const MirrorPlan& plan, int source_index);

// The outcome of opening a resolved choice: `open` opens its plan and throws what the library
// throws (its text the failure); a plan no stream can have is not asked for (its unopenable). A
// choice without a plan is returned as it is.
template <typename Open>
MirrorChoice open_choice(ResolvedChoice resolved, Open&& open) {
    if (!resolved.plan) return std::move(resolved.choice);
    try {
        if (!resolved.plan->unopenable.empty()) throw AudioError(resolved.plan->unopenable);
        open(*resolved.plan);
    } catch (const std::exception& e) {
        resolved.choice.result = ChoiceResult::failed;
        resolved.choice.failure = e.what();
    }
    return std::move(resolved.choice);
}

}  // namespace brevanta
