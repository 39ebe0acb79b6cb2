/*
 * Calls two C libraries, found at run time, to turn metafile bytes into SVG text. libraries()
 * opens both on its first call and keeps their function pointers for the life of the process. The
 * other functions call through those pointers without testing them, so convertersLoaded has to
 * have returned true for the kind of metafile first. Both converters work on a copy of the input
 * and copy the finished text into the caller's string before the library's memory is released.
 */
#include "reporting/Metafile_p.h"

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <uemf_safe.h>

namespace mzsf::reporting::detail {

namespace {

// The converters' libraries are loaded when the first metafile is met, not when the program
// starts: most reports have none.
struct Libraries {
    // decltype takes only the type from the library's header, so the program does not have to be
    // linked against the library.
    decltype(&::emf2svg) emf2svg = nullptr;
    decltype(&::U_emf_record_safe) recordSafe = nullptr;
    decltype(&::wmf_api_create) apiCreate = nullptr;
    decltype(&::wmf_api_destroy) apiDestroy = nullptr;
    decltype(&::wmf_mem_open) memOpen = nullptr;
    decltype(&::wmf_mem_close) memClose = nullptr;
    decltype(&::wmf_scan) scan = nullptr;
    decltype(&::wmf_play) play = nullptr;
    decltype(&::wmf_display_size) displaySize = nullptr;
    decltype(&::wmf_stream_create) streamCreate = nullptr;
    decltype(&::wmf_stream_destroy) streamDestroy = nullptr;
    decltype(&::wmf_svg_function) svgFunction = nullptr;
    // Set when the library was opened and all its functions above were found; only then may the
    // pointers be called.
    bool emf = false, wmf = false;
};

template <typename F> bool take(void *library, const char *name, F &f)
{
    // A missing name leaves f null, and the && chains in libraries() then stop there.
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

const Libraries &libraries()
{
    // A static local is initialised once, even with several threads. The handles are not closed,
    // as that would leave the pointers dangling; a library missing at the first call is not looked
    // for again.
    static const Libraries loaded = [] {
        Libraries l;
        // Each in a scope of its own: libuemf, under libemf2svg, has a wmf_free of its own too.
        if (void *e = ::dlopen("libemf2svg.so.1", RTLD_NOW | RTLD_LOCAL))
            l.emf = take(e, "emf2svg", l.emf2svg) && take(e, "U_emf_record_safe", l.recordSafe);
        if (void *w = ::dlopen("libwmf-0.2.so.7", RTLD_NOW | RTLD_LOCAL))
            l.wmf = take(w, "wmf_api_create", l.apiCreate) && take(w, "wmf_api_destroy", l.apiDestroy) &&
                    take(w, "wmf_mem_open", l.memOpen) && take(w, "wmf_mem_close", l.memClose) &&
                    take(w, "wmf_scan", l.scan) && take(w, "wmf_play", l.play) &&
                    take(w, "wmf_display_size", l.displaySize) && take(w, "wmf_stream_create", l.streamCreate) &&
                    take(w, "wmf_stream_destroy", l.streamDestroy) && take(w, "wmf_svg_function", l.svgFunction);
        return l;
    }();
    return loaded;
}

} // namespace

bool convertersLoaded(bool enhanced)
{
    // Either question loads both libraries; the argument only picks which result is returned.
    return enhanced ? libraries().emf : libraries().wmf;
}

bool emfRecordSafe(const char *record)
{
    return libraries().recordSafe(record) != 0;
}

bool emfToSvg(const char *data, std::size_t size, double width, double height, std::string &svg)
{
    const Libraries &l = libraries();
    // The converter takes its input as writable; it gets a copy.
    std::vector<char> in(data, data + size);
    // The field is a writable char pointer, which a string literal cannot fill, so an array is
    // used that outlives the call.
    char ns[] = "";
    generatorOptions options{};
    options.nameSpace = ns;
    // Asks for the enclosing svg element; without that root svgStandsAlone would turn the drawing
    // down.
    options.svgDelimiter = true;
    // The plain records only: files that carry the newer records carry the plain ones too.
    options.emfplus = false;
    options.imgWidth = width;
    options.imgHeight = height;
    char *out = nullptr;
    std::size_t length = 0;
    // A non-zero return alone is not enough: there must be a buffer as well.
    bool ok = l.emf2svg(in.data(), in.size(), &out, &length, &options) != 0 && out;
    // The length it gives counts the string's terminating zero.
    while (ok && length > 0 && out[length - 1] == '\0')
        --length;
    ok = ok && length > 0;
    if (ok)
        svg.assign(out, length);
    // The library allocates the buffer and leaves it to the caller. It is freed whether or not it
    // was used; freeing null does nothing.
    std::free(out);
    return ok;
}

bool wmfToSvg(const char *data, std::size_t size, std::string &svg)
{
    // The steps depend on one another: create the api, open the bytes, scan for the bounds, set up
    // the SVG device, play the records into it, and close its stream to get the text.
    const Libraries &l = libraries();
    std::vector<unsigned char> in(data, data + size);
    wmfAPI *api = nullptr;
    wmfAPI_Options options{};
    // Chooses SVG as the output device; the library reads this field because WMF_OPT_FUNCTION is
    // among the flags.
    options.function = l.svgFunction;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (l.apiCreate(&api, flags, &options) != wmf_E_None) {
        // A failed create may still have made an api, which has to be destroyed.
        if (api)
            l.apiDestroy(api);
        return false;
    }
    bool ok = false;
    if (l.memOpen(api, in.data(), long(in.size())) == wmf_E_None) {
        wmfD_Rect box;
        if (l.scan(api, 0, &box) == wmf_E_None) {
            wmf_svg_t *device = WMF_SVG_GetData(api);
            char description[] = "";
            // With no file given the stream collects its output in memory.
            device->out = l.streamCreate(api, nullptr);
            device->Description = description;
            device->bbox = box;
            unsigned int width = 0, height = 0;
            // The size in pixels at 96 to the inch: a drawing two inches wide gets a width of 192.
            l.displaySize(api, &width, &height, 96, 96);
            device->width = width;
            device->height = height;
            // A drawing without width or height is refused before it is played.
            if (device->out && width > 0 && height > 0 && l.play(api, 0, &box) == wmf_E_None) {
                char *out = nullptr;
                unsigned long length = 0;
                // Destroying the stream is what hands over the text. The device's pointer is
                // cleared so that nothing later uses the dead stream, and the text is copied
                // before the api goes.
                l.streamDestroy(api, device->out, &out, &length);
                device->out = nullptr;
                if (out && length > 0) {
                    svg.assign(out, length);
                    ok = true;
                }
            }
        }
        l.memClose(api);
    }
    l.apiDestroy(api);
    return ok;
}

} // namespace mzsf::reporting::detail
