#include "reporting/Metafile_p.h"

#include <cstdlib>
#include <vector>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace mzsf::reporting::detail {

bool emfToSvg(const char *data, std::size_t size, std::string &svg)
{
    // The converter takes its input as writable; it gets a copy.
    std::vector<char> in(data, data + size);
    char ns[] = "";
    generatorOptions options{};
    options.nameSpace = ns;
    options.svgDelimiter = true;
    // The plain records only: files that carry the newer records carry the plain ones too.
    options.emfplus = false;
    char *out = nullptr;
    std::size_t length = 0;
    bool ok = emf2svg(in.data(), in.size(), &out, &length, &options) != 0 && out;
    // The length it gives counts the string's terminating zero.
    while (ok && length > 0 && out[length - 1] == '\0')
        --length;
    ok = ok && length > 0;
    if (ok)
        svg.assign(out, length);
    std::free(out);
    return ok;
}

bool wmfToSvg(const char *data, std::size_t size, std::string &svg)
{
    std::vector<unsigned char> in(data, data + size);
    wmfAPI *api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        return false;
    }
    bool ok = false;
    if (wmf_mem_open(api, in.data(), long(in.size())) == wmf_E_None) {
        wmfD_Rect box;
        if (wmf_scan(api, 0, &box) == wmf_E_None) {
            wmf_svg_t *device = WMF_SVG_GetData(api);
            char description[] = "";
            device->out = wmf_stream_create(api, nullptr);
            device->Description = description;
            device->bbox = box;
            unsigned int width = 0, height = 0;
            wmf_display_size(api, &width, &height, 96, 96);
            device->width = width;
            device->height = height;
            if (device->out && width > 0 && height > 0 && wmf_play(api, 0, &box) == wmf_E_None) {
                char *out = nullptr;
                unsigned long length = 0;
                wmf_stream_destroy(api, device->out, &out, &length);
                device->out = nullptr;
                if (out && length > 0) {
                    svg.assign(out, length);
                    ok = true;
                }
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    return ok;
}

} // namespace mzsf::reporting::detail
