/*
 * Logs a listing's failure text as an error, leaving its gathered options alone.
 */
#include "common/source_option.h"

namespace brevanta {

void say_listing_failure(const SourceListing& listing, Console& console) {
    if (listing.failure) console.log("Error listing audio output devices: " + *listing.failure, ConsoleTag::error);
}

}  // namespace brevanta
