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
// when there is a plan: the caller opens it (unless the plan says it is unopenable) and says
// failed when that fails (MirrorChoice::failed_to_open). A failing library query throws
// AudioError.
struct ResolvedChoice {
    MirrorChoice choice;
    std::optional<MirrorPlan> plan;
};
ResolvedChoice resolve_choice(DeviceCatalogue& library, const std::string& label);

// What the window says of the mirror `plan` of the playback device `source_index`.
MirrorDescription describe_mirror(const MirrorPlan& plan, int source_index);

}  // namespace brevanta
