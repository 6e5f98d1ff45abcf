/*
 * Builds a ttk theme from a palette and turns style texts into the style names that theme
 * registers. use_theme creates the theme when the interpreter lacks it, makes it current, then has
 * a ThemeBuilder write the base settings, the styles of each role and the classic widget defaults.
 * Switch pictures drawn on the way pass from the builder to the root window. Role names, palette
 * order and style name parts meet only as strings and array positions, so a change to one must be
 * carried to the others.
 */
#include "ui/tk/theme.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ui/tk/photo.h"

namespace portolan::tk {

namespace {

// The order is shared with the colour array in role_color, which looks a role up by its index
// here. use_theme builds styles for these names and style_name recognises the same ones.
constexpr std::array<const char*, 8> kRoles = {"primary", "secondary", "success", "info",
                                               "warning", "danger",    "light",   "dark"};

// Darkens ("#rrggbb", 0..1) towards black, for hover and pressed shades.
std::string shade(std::string_view color, double amount) {
    unsigned r = 0, g = 0, b = 0;
    // The view is copied because sscanf needs a terminated string. Digits that do not parse leave
    // their channel at 0.
    std::sscanf(std::string(color).c_str(), "#%02x%02x%02x", &r, &g, &b);
    auto mix = [amount](unsigned c) {
        // Each channel keeps 1 - amount of its value: "#0d6efd" with 0.12 gives 13 -> 11, 110 ->
        // 97, 253 -> 223, so "#0b61df".
        return static_cast<unsigned>(std::lround(c * (1 - amount)));
    };
    // Seven characters and the terminator; the masks below hold each channel to two digits.
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", mix(r) & 0xff, mix(g) & 0xff, mix(b) & 0xff);
    return out;
}

// Text colour on a role's background.
std::string contrast(const Palette& p, std::string_view role) {
    // The light and warning backgrounds are too pale for white text.
    return role == "light" || role == "warning" ? p.dark : "#ffffff";
}

// Issues the ttk::style commands for one theme. They act on whichever theme is current, so the new
// theme must be in use before any method runs. The palette is held by reference and must outlive
// the builder.
class ThemeBuilder {
  public:
    ThemeBuilder(Interp& tk, const Palette& p) : tk_(tk), p_(p) {}

    // The options are name and value in turn. They arrive by value, so the command words can be
    // put in front of them; a later call for the same style adds to or replaces single options.
    void configure(const std::string& style, std::vector<Obj> options) {
        options.insert(options.begin(), {Obj("ttk::style"), Obj("configure"), Obj(style)});
        tk_.invoke(options);
    }

    // state map: option -> {state, value, state, value...}
    void map(const std::string& style, const std::string& option, std::vector<Obj> pairs) {
        tk_.invoke({Obj("ttk::style"), Obj("map"), Obj(style), Obj(option), Obj::list(pairs)});
    }

    // Settings on "." are the fallback for styles that do not set an option themselves; the widget
    // classes follow with what differs.
    void base() {
        configure(".", {"-background",       p_.bg,       "-foreground",       p_.fg,
                        "-bordercolor",      p_.border,   "-lightcolor",       p_.bg,
                        "-darkcolor",        p_.border,   "-troughcolor",      p_.light,
                        "-selectbackground", p_.selectbg, "-selectforeground", p_.selectfg,
                        "-fieldbackground",  p_.inputbg,  "-insertcolor",      p_.fg,
                        "-focuscolor",       p_.primary,  "-arrowcolor",       p_.secondary});
        map(".", "-foreground", {"disabled", "#9aa1a7"});
        map(".", "-fieldbackground", {"readonly", p_.inputbg, "disabled", p_.light});
        // A derived theme does not inherit its parent's class settings: restate those we rely on.
        configure("TButton", {"-padding", Obj::list({10, 5}), "-anchor", "center", "-relief",
                              "raised", "-width", -8});
        // Colours the plain button like the primary one. The padding and width set just above
        // stay, as button touches only colours.
        button("TButton", "primary");
        for (const char* check : {"TCheckbutton", "TRadiobutton"}) {
            configure(check, {"-indicatorbackground", p_.inputbg, "-indicatormargin",
                              Obj::list({1, 1, 4, 1}), "-padding", 2});
        }
        configure("TMenubutton", {"-padding", 5, "-relief", "raised"});
        configure("TEntry", {"-padding", 4, "-insertwidth", 1, "-foreground", p_.inputfg});
        // The same padding as an entry: fields, comboboxes and the COM chooser stand one height.
        configure("TCombobox", {"-padding", 4, "-insertwidth", 1, "-foreground", p_.inputfg});
        map("TCombobox", "-fieldbackground", {"readonly", p_.inputbg});
        configure("ComboboxPopdownFrame", {"-relief", "solid", "-borderwidth", 1});
        configure("TSpinbox", {"-arrowsize", 10, "-padding", Obj::list({4, 2, 10, 2}),
                               "-foreground", p_.inputfg});
        // Role styles such as "danger.TEntry" replace this focus colour with their own in role().
        for (const char* field : {"TEntry", "TCombobox", "TSpinbox"}) {
            map(field, "-bordercolor", {"focus", p_.primary});
            map(field, "-lightcolor", {"focus", p_.primary});
        }
        configure("TLabelframe", {"-bordercolor", p_.border, "-lightcolor", p_.bg, "-darkcolor",
                                  p_.bg, "-padding", 6, "-labeloutside", 1, "-labelmargins",
                                  Obj::list({0, 0, 0, 4}), "-borderwidth", 1, "-relief", "raised"});
        configure("TLabelframe.Label", {"-foreground", p_.fg});
        configure("Heading", {"-font", "TkHeadingFont", "-relief", "raised", "-padding", 3});
        configure("TNotebook.Tab", {"-padding", Obj::list({6, 2, 6, 2})});
        configure("Treeview", {"-background", p_.inputbg, "-fieldbackground", p_.inputbg,
                               "-foreground", p_.inputfg});
        map("Treeview", "-background", {"selected", p_.selectbg});
        map("Treeview", "-foreground", {"selected", p_.selectfg});
        configure("Treeview.Heading", {"-background", p_.light, "-foreground", p_.fg});
        configure("TScrollbar", {"-background", p_.light, "-troughcolor", p_.bg, "-bordercolor",
                                 p_.bg, "-arrowcolor", p_.secondary});
    }

    // Background, border and both edge colours are the same, so the button looks flat. Hover is
    // 12% darker and pressed 24%.
    void button(const std::string& style, std::string_view role) {
        const std::string c = role_color(p_, role);
        const std::string t = contrast(p_, role);
        const std::string hover = shade(c, 0.12);
        const std::string pressed = shade(c, 0.24);
        configure(style, {"-background", c, "-foreground", t, "-bordercolor", c, "-lightcolor", c,
                          "-darkcolor", c, "-focuscolor", t});
        // Ttk takes the first state that matches. A pressed button is normally also active, so
        // "pressed" has to stand before "active", and "disabled" before both.
        map(style, "-background", {"disabled", p_.light, "pressed", pressed, "active", hover});
        map(style, "-bordercolor", {"disabled", p_.border, "pressed", pressed, "active", hover});
        map(style, "-lightcolor", {"disabled", p_.light, "pressed", pressed, "active", hover});
        map(style, "-darkcolor", {"disabled", p_.light, "pressed", pressed, "active", hover});
        map(style, "-foreground", {"disabled", "#9aa1a7"});
    }

    // At rest only the border and the text carry the role colour; hover and press fill the button
    // and switch the text to the contrast colour.
    void outline_button(const std::string& style, std::string_view role) {
        const std::string c = role_color(p_, role);
        const std::string t = contrast(p_, role);
        const std::string pressed = shade(c, 0.15);
        // The light role would be nearly invisible as text or border on the white window, so it
        // borrows the dark text and the normal border colour.
        configure(style, {"-background", p_.bg, "-foreground", role == "light" ? p_.dark : c,
                          "-bordercolor", role == "light" ? p_.border : c, "-lightcolor", p_.bg,
                          "-darkcolor", p_.bg, "-focuscolor", c});
        map(style, "-background", {"disabled", p_.bg, "pressed", pressed, "active", c});
        map(style, "-lightcolor", {"disabled", p_.bg, "pressed", pressed, "active", c});
        map(style, "-darkcolor", {"disabled", p_.bg, "pressed", pressed, "active", c});
        // The text must change in the same states as the fill above, or it would stand in the role
        // colour on the role colour.
        map(style, "-foreground", {"disabled", p_.border, "pressed", t, "active", t});
        map(style, "-bordercolor", {"disabled", p_.border});
    }

    // Registers the styles of one role under the names style_name composes, such as
    // "success.Outline.TButton". A renamed part here must be renamed there too.
    void role(std::string_view role) {
        const std::string r(role);
        const std::string c = role_color(p_, role);
        const std::string t = contrast(p_, role);
        button(r + ".TButton", role);
        outline_button(r + ".Outline.TButton", role);
        // Light text on the white window could not be read, so that role uses the secondary grey.
        // c_str() gives both branches of the choice the same type.
        configure(r + ".TLabel", {"-foreground", role == "light" ? p_.secondary : c.c_str()});
        configure(r + ".Inverse.TLabel", {"-background", c, "-foreground", t});
        configure(r + ".TFrame", {"-background", c});
        configure(r + ".TLabelframe", {"-bordercolor", c});
        configure(r + ".TLabelframe.Label", {"-foreground", c});
        for (const char* field : {".TEntry", ".TCombobox", ".TSpinbox"}) {
            map(r + field, "-bordercolor", {"focus", c});
            map(r + field, "-lightcolor", {"focus", c});
        }
        for (const char* check : {".TCheckbutton", ".TRadiobutton"}) {
            configure(r + check, {"-indicatorforeground", p_.inputbg});
            // A disabled box stays pale even when it is selected, because "disabled" is matched
            // first.
            map(r + check, "-indicatorbackground", {"disabled", p_.light, "selected", c});
        }
        // The last argument is the corner radius of the track: 8 is half the picture's height of
        // 16 and gives round ends, 3 gives a box with softened corners.
        toggle(r, c, "Toggle", 3);
        toggle(r, c, "Round.Toggle", 8);
        // The orientation stands directly before the class, so "success round" on
        // "Vertical.TScrollbar" finds "success.Round.Vertical.TScrollbar".
        for (const char* orient : {"Vertical", "Horizontal"}) {
            const std::string o = std::string(".") + orient;
            configure(r + o + ".TScrollbar",
                      {"-background", c, "-troughcolor", p_.light, "-bordercolor", p_.light,
                       "-arrowcolor", t, "-lightcolor", c, "-darkcolor", c});
            configure(r + ".Round" + o + ".TScrollbar",
                      {"-background", c, "-troughcolor", p_.bg, "-bordercolor", p_.bg,
                       "-arrowcolor", c, "-lightcolor", c, "-darkcolor", c, "-arrowsize", 11});
            map(r + ".Round" + o + ".TScrollbar", "-background",
                {"pressed", shade(c, 0.24), "active", shade(c, 0.12)});
            configure(r + o + ".TSeparator", {"-background", c});
        }
    }

    // Option database entries reach only widgets created later, so the root window, which already
    // exists, is configured directly. The widgetDefault priority is the lowest, which lets an
    // explicit option or another database entry win.
    void classic_widgets() {
        tk_.call({"option", "add", "*Toplevel.background", p_.bg, "widgetDefault"});
        tk_.call({"option", "add", "*Menu.background", p_.inputbg, "widgetDefault"});
        tk_.call({"option", "add", "*Menu.foreground", p_.fg, "widgetDefault"});
        tk_.call({".", "configure", "-background", p_.bg});
    }

  private:
    // A switch drawn as a track with a knob: off (knob left, grey), on (knob right, role colour)
    // and disabled, as one image element and one layout per role and variant.
    void toggle(const std::string& role, const std::string& color, const std::string& variant,
                int radius) {
        // For the success role and "Round.Toggle" this is "success.Round.Toggle.TCheckbutton". The
        // element gets a name of its own because each role and variant has different pictures.
        const std::string style = role + "." + variant + ".TCheckbutton";
        const std::string element = role + "." + variant + ".indicator";
        Photo off = switch_image(radius, "#adb5bd", false);
        Photo on = switch_image(radius, color, true);
        Photo disabled = switch_image(radius, p_.light, false);
        // The first image is the default and the state pairs after it are tried in order:
        // disabled, then not selected, and what remains is the switch turned on.
        tk_.invoke({"ttk::style", "element", "create", element, "image",
                    Obj::list({on.name(), "disabled", disabled.name(), "!selected", off.name()}),
                    // An image element ignores outer padding: a wider cell with the switch at its
                    // left keeps the label off the knob.
                    "-sticky", "w", "-width", off.width() + 6});
        // The layout puts the switch element where a checkbutton has its usual indicator; the
        // label sits inside the focus ring to its right.
        tk_.invoke(
            {"ttk::style", "layout", style,
             Obj::list({"Checkbutton.padding", "-sticky", "nswe", "-children",
                        Obj::list({element, "-side", "left", "-sticky", "", "Checkbutton.focus",
                                   "-side", "left", "-sticky", "w", "-children",
                                   Obj::list({"Checkbutton.label", "-sticky", "nswe"})})})});
        // The element knows its pictures only by name, so the Photo objects are kept here until
        // use_theme hands them on.
        images_.push_back(std::move(off));
        images_.push_back(std::move(on));
        images_.push_back(std::move(disabled));
    }

    // Fills the rounded box [x0, x1) x [y0, y1) with corner radius r, one span per row.
    static void rounded(Photo& img, const std::string& color, double x0, double y0, double x1,
                        double y1, double r) {
        for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
            // Rows are measured at their centre, which keeps the top and bottom corners symmetric.
            const double yc = y + 0.5;
            double inset = 0.0;
            // The distance of the row into a corner zone, above the centres of the upper corners
            // or below those of the lower ones; 0 for the straight rows between.
            const double dy = yc < y0 + r ? y0 + r - yc : (yc > y1 - r ? yc - (y1 - r) : 0.0);
            if (dy > 0) {
                // Circle equation for the corner. The top row of a 30 x 16 track with r = 8 has dy
                // = 7.5, an inset of about 5.2 and so a span from 5 to 25. The max keeps rounding
                // from giving sqrt a negative number.
                inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
            }
            const int left = static_cast<int>(std::lround(x0 + inset));
            const int right = static_cast<int>(std::lround(x1 - inset));
            if (right > left) {
                img.put(color, left, y, right, y + 1);
            }
        }
    }

    // Draws the track over the whole picture, then a white knob on top; corners outside the track
    // are left unpainted.
    Photo switch_image(int radius, const std::string& track, bool knob_right) {
        constexpr int kWidth = 30;
        constexpr int kHeight = 16;
        Photo img(tk_, kWidth, kHeight);
        rounded(img, track, 0, 0, kWidth, kHeight, radius);
        // The knob is 12 pixels across with a margin of 2: it starts at x = 2 when off and at 30 -
        // 2 - 12 = 16 when on. On a fully round track its radius of 6 makes it a circle.
        const double knob = kHeight - 4;
        const double kx = knob_right ? kWidth - 2 - knob : 2;
        rounded(img, "#ffffff", kx, 2, kx + knob, 2 + knob, radius >= 8 ? knob / 2 : 2);
        return img;
    }

    Interp& tk_;
    const Palette& p_;

  public:
    // Public so that use_theme can move the pictures out before the builder goes.
    std::vector<Photo> images_;
};

}  // namespace

// The values are matched to the Palette members by position: the eight role colours first, then
// the window, text, border, input and selection colours. The object is static, so references to it
// stay valid.
const Palette& light_palette() {
    static const Palette palette{
        "#0d6efd", "#6c757d", "#198754", "#0b7fab", "#f0ad00", "#dc3545", "#f1f3f5", "#212529",
        "#ffffff", "#212529", "#ced4da", "#ffffff", "#212529", "#0d6efd", "#ffffff",
    };
    return palette;
}

std::string role_color(const Palette& p, std::string_view role) {
    // Same order as kRoles: "info" is index 3 in both.
    const char* colors[] = {p.primary, p.secondary, p.success, p.info,
                            p.warning, p.danger,    p.light,   p.dark};
    for (std::size_t i = 0; i < kRoles.size(); ++i) {
        if (role == kRoles[i]) {
            return colors[i];
        }
    }
    throw ValueError("unknown colour role: " + std::string(role));
}

void use_theme(Interp& tk, std::string_view name) {
    const std::vector<std::string> themes =
        tk.split_list(tk.call_obj({"ttk::style", "theme", "names"}));
    // An existing theme is not built again, so its elements are not created twice and its pictures
    // stay as they are.
    if (std::find(themes.begin(), themes.end(), name) == themes.end()) {
        tk.call({"ttk::style", "theme", "create", name, "-parent", "clam"});
        // Style commands change the current theme, so the switch comes before the building;
        // otherwise the settings would land in the theme used until now.
        tk.call({"ttk::style", "theme", "use", name});
        ThemeBuilder builder(tk, light_palette());
        builder.base();
        for (const char* role : kRoles) {
            builder.role(role);
        }
        builder.classic_widgets();
        // The switch images must live as long as the interpreter: hand them to the root window.
        auto images = std::make_shared<std::vector<Photo>>(std::move(builder.images_));
        tk.keep_alive(".", std::move(images));
    }
    // Needed when the theme already existed; after a build it only repeats the switch.
    tk.call({"ttk::style", "theme", "use", name});
}

// Splits the text into words at spaces, dots and hyphens, collects a role and flags, and joins
// them in one fixed order. "toggle round success" on "TCheckbutton" gives
// "success.Round.Toggle.TCheckbutton".
std::string style_name(std::string_view style_text, std::string_view widget_class) {
    std::string role;
    bool outline = false, inverse = false, round = false, toggle = false;
    std::string word;
    // Files the finished word and empties it. Of several roles the last one counts, an unknown
    // word is dropped, and the empty words between adjacent separators are skipped.
    auto take = [&] {
        if (word.empty()) {
            return;
        }
        if (std::find(kRoles.begin(), kRoles.end(), word) != kRoles.end()) {
            role = word;
        } else if (word == "outline") {
            outline = true;
        } else if (word == "inverse") {
            inverse = true;
        } else if (word == "round") {
            round = true;
        } else if (word == "toggle") {
            toggle = true;
        }
        word.clear();
    };
    for (char ch : style_text) {
        if (std::isspace(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-') {
            take();
        } else {
            // The cast matters: tolower is undefined for the negative values a plain char can
            // have.
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    // The last word has no separator behind it.
    take();
    // Also reached when the text held only unknown words.
    if (role.empty() && !(outline || inverse || round || toggle)) {
        return std::string(widget_class);
    }
    if (role.empty()) {
        role = "primary";
    }
    // The order of the parts must match the names the builder registers, whatever order the words
    // came in.
    std::string out = role + ".";
    if (round) {
        out += "Round.";
    }
    if (toggle) {
        out += "Toggle.";
    }
    if (outline) {
        out += "Outline.";
    }
    if (inverse) {
        out += "Inverse.";
    }
    // A combination without settings of its own still works: ttk drops leading parts of the name
    // until it finds a style that has the option.
    return out + std::string(widget_class);
}

}  // namespace portolan::tk
