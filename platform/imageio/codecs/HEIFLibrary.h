#pragma once

// Internal: included by .cpp files only.

#include <optional>
#include <string>
#include <vector>

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include "platform/imageio/codecs/ImageDecoder.h"

namespace platform::codecs {

#define LX_HEIF_FUNCTIONS(X)                          \
  X(heif_context_alloc)                               \
  X(heif_context_free)                                \
  X(heif_context_get_number_of_top_level_images)      \
  X(heif_context_get_primary_image_handle)            \
  X(heif_context_read_from_memory_without_copy)       \
  X(heif_context_set_max_decoding_threads)            \
  X(heif_decode_image)                                \
  X(heif_decoding_options_alloc)                      \
  X(heif_decoding_options_free)                       \
  X(heif_image_add_plane)                             \
  X(heif_image_create)                                \
  X(heif_image_get_bits_per_pixel_range)              \
  X(heif_image_get_height)                            \
  X(heif_image_get_plane)                             \
  X(heif_image_get_plane_readonly)                    \
  X(heif_image_get_width)                             \
  X(heif_image_handle_get_chroma_bits_per_pixel)      \
  X(heif_image_handle_get_color_profile_type)         \
  X(heif_image_handle_get_height)                     \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_list_of_thumbnail_IDs)      \
  X(heif_image_handle_get_luma_bits_per_pixel)        \
  X(heif_image_handle_get_metadata)                   \
  X(heif_image_handle_get_metadata_size)              \
  X(heif_image_handle_get_nclx_color_profile)         \
  X(heif_image_handle_get_number_of_thumbnails)       \
  X(heif_image_handle_get_raw_color_profile)          \
  X(heif_image_handle_get_raw_color_profile_size)     \
  X(heif_image_handle_get_thumbnail)                  \
  X(heif_image_handle_get_width)                      \
  X(heif_image_handle_has_alpha_channel)              \
  X(heif_image_handle_is_premultiplied_alpha)         \
  X(heif_image_handle_release)                        \
  X(heif_image_release)                               \
  X(heif_nclx_color_profile_free)                     \
  X(heif_register_decoder_plugin)

#define LX_DE265_FUNCTIONS(X)   \
  X(de265_decode)               \
  X(de265_flush_data)           \
  X(de265_free_decoder)         \
  X(de265_get_bits_per_pixel)   \
  X(de265_get_chroma_format)    \
  X(de265_get_image_height)     \
  X(de265_get_image_plane)      \
  X(de265_get_image_width)      \
  X(de265_get_next_picture)     \
  X(de265_isOK)                 \
  X(de265_new_decoder)          \
  X(de265_push_NAL)             \
  X(de265_release_next_picture) \
  X(de265_start_worker_threads)

// libheif and libde265, loaded the first time a HEIF file is read rather than when the process
// starts: they bring the AV1 and HEVC codecs with them, and loading and relocating those costs
// every short-lived process milliseconds, most of which never meet a HEIF file. The functions
// are the libraries' own, under their own names, with their own types. Safe from any thread.
//
// The libraries named in the environment variable LUMETRA_MISSING_LIBRARIES (separated by ':'
// or blanks) are taken as not installed, so that a whole program can be run as on a system
// without them. It can only keep these two libraries from loading, never load anything else.
class HEIFLibrary {
 public:
  static constexpr const char* kHEIFName = "libheif.so.1";
  static constexpr const char* kDE265Name = "libde265.so.0";

  // The loaded libraries; nullptr (logged once) when they cannot be loaded.
  static const HEIFLibrary* get();

  // The loaded libraries, for code that runs only once get() has answered them.
  static const HEIFLibrary& loaded();

  // Why get() answers nullptr: the first library that is missing, and how; nothing while it
  // answers the libraries. Loads them first when nothing has tried yet.
  static std::optional<DecoderUnavailability> unavailability();

  // Loads again as a system without the libraries named in `missing` would (none: as this one
  // is), and answers that from now on. Tests only, while no HEIF file is being read; what was
  // loaded before stays loaded.
  static void reloadForTesting(const std::vector<std::string>& missing);

  // What the loader's message on failing to load `soname` says is missing.
  static DecoderUnavailability unavailabilityFromLoaderMessage(const char* soname,
                                                               const char* message);

  // Only the process's loading makes and fills these.
  HEIFLibrary() = default;
  // Fills the functions, taking the libraries named in `missing` as not installed; answers what
  // keeps them from being complete.
  std::optional<DecoderUnavailability> load(const std::vector<std::string>& missing);

#define LX_DECLARE(name) decltype(&::name) name = nullptr;
  LX_HEIF_FUNCTIONS(LX_DECLARE)
  LX_DE265_FUNCTIONS(LX_DECLARE)
#undef LX_DECLARE
};

}  // namespace platform::codecs
