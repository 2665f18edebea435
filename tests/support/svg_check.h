// A strict little XML reader for the plot tests: checks that a document is
// well-formed (one root, balanced and properly nested tags, quoted unique
// attributes, only the predefined or numeric entities, no stray '<' or '&')
// and gives back the element tree, so tests can count elements by class and
// find them by id.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace svg_check {

// A node owns its children through unique_ptr, so the plain pointers handed out by collect,
// find_id and with_class last only as long as the root they came from.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;  // character data directly inside, entities decoded
    std::vector<std::unique_ptr<Element>> children;

    // An absent attribute and an empty one both give "", so find_id("") returns the first element
    // without an id, which may be this one.
    std::string attribute(const std::string &key) const
    {
        auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }

    bool has_class(const std::string &token) const
    {
        // The class list is split at whitespace and compared word by word: "mean" matches
        // class="mean after" but not class="meantime".
        std::istringstream in(attribute("class"));
        for (std::string t; in >> t;)
            if (t == token) return true;
        return false;
    }

    // This element and all below it, in document order.
    void collect(std::vector<const Element *> &out) const
    {
        out.push_back(this);
        for (const auto &c : children) c->collect(out);
    }

    const Element *find_id(const std::string &id) const
    {
        if (attribute("id") == id) return this;
        for (const auto &c : children)
            if (const Element *e = c->find_id(id)) return e;
        return nullptr;
    }

    // Elements below that carry every one of the class tokens.
    int count_class(const std::vector<std::string> &tokens) const
    {
        // collect starts with this element, so it is counted too when it carries the tokens. With
        // no tokens, ok stays true and the result is the size of the subtree.
        std::vector<const Element *> all;
        collect(all);
        int n = 0;
        for (const Element *e : all) {
            bool ok = true;
            for (const auto &t : tokens) ok = ok && e->has_class(t);
            n += ok;
        }
        return n;
    }

    std::vector<const Element *> with_class(const std::string &token) const
    {
        std::vector<const Element *> all, out;
        collect(all);
        for (const Element *e : all)
            if (e->has_class(token)) out.push_back(e);
        return out;
    }
};

// A recursive-descent reader with one position, p_, moved forward by each method as it consumes
// text. The text is held by reference and must outlive the parser. Neither p_ nor fail_ is reset,
// so a parser serves for one parse.
class Parser {
public:
    explicit Parser(const std::string &text) : s_(text) {}

    // The root element, or null with the reason in error().
    std::unique_ptr<Element> parse()
    {
        skip_prolog();
        // skip_prolog returns nothing, so a bad declaration or comment shows only in fail_.
        if (!fail_.empty()) return nullptr;
        auto root = element();
        if (!root) return nullptr;
        skip_misc();
        if (!fail_.empty()) return nullptr;
        // Comments and space may follow the root; a second element or loose text may not.
        if (p_ != s_.size()) return error("content after the root element");
        return root;
    }

    const std::string &error_text() const { return fail_; }

private:
    std::unique_ptr<Element> error(const std::string &why)
    {
        // The first reason is kept. The null pointer returned lets element and parse fail in one
        // statement, and callers further out pass the null on without replacing the message.
        if (fail_.empty()) fail_ = why + " at offset " + std::to_string(p_);
        return nullptr;
    }

    // Needs p_ <= s_.size(), since compare throws beyond that; at the very end it just finds no
    // match.
    bool starts(const char *t) const { return s_.compare(p_, std::char_traits<char>::length(t), t) == 0; }

    void skip_space()
    {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\t' || s_[p_] == '\r')) ++p_;
    }

    // False means either that no comment starts here or that the comment is bad; callers tell the
    // two apart by fail_ or by checking for "<!--" first.
    bool skip_comment()
    {
        if (!starts("<!--")) return false;
        size_t end = s_.find("-->", p_ + 4);
        if (end == std::string::npos) {
            error("unclosed comment");
            return false;
        }
        if (s_.substr(p_ + 4, end - p_ - 4).find("--") != std::string::npos) {
            error("'--' inside a comment");
            return false;
        }
        p_ = end + 3;
        return true;
    }

    void skip_misc()
    {
        for (;;) {
            skip_space();
            if (!skip_comment()) return;
        }
    }

    void skip_prolog()
    {
        // The declaration is recognised at the first character only. After leading space it would
        // reach element() and fail there as an element without a name, as a DOCTYPE does.
        if (starts("<?xml")) {
            size_t end = s_.find("?>", p_);
            if (end == std::string::npos) {
                error("unclosed declaration");
                return;
            }
            p_ = end + 2;
        }
        skip_misc();
    }

    static bool name_char(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == ':' || c == '.';
    }

    // May return an empty string without moving; the callers turn that into their own error.
    std::string name()
    {
        size_t start = p_;
        while (p_ < s_.size() && name_char(s_[p_])) ++p_;
        return s_.substr(start, p_ - start);
    }

    // Decodes character data up to the stop character; false on a bad entity
    // or a stray '<'.
    bool characters(char stop, std::string &out)
    {
        // Also ends with true when the text runs out before the stop character, so the caller must
        // check which of the two happened.
        while (p_ < s_.size() && s_[p_] != stop) {
            char c = s_[p_];
            // Reached for attribute values alone, because with '<' as the stop character the loop
            // ends first.
            if (c == '<') return error("'<' in character data"), false;
            if (c == '&') {
                // Everything up to the next ';' is taken as the entity's name, so a bare ampersand
                // as in "a & b;" is reported as the unknown entity "& b;".
                size_t end = s_.find(';', p_);
                if (end == std::string::npos) return error("unterminated entity"), false;
                std::string ent = s_.substr(p_ + 1, end - p_ - 1);
                if (ent == "amp")
                    out += '&';
                else if (ent == "lt")
                    out += '<';
                else if (ent == "gt")
                    out += '>';
                else if (ent == "quot")
                    out += '"';
                else if (ent == "apos")
                    out += '\'';
                else if (ent.size() > 1 && ent[0] == '#')
                    out += '?';
                else
                    return error("unknown entity &" + ent + ";"), false;
                p_ = end + 1;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
                return error("control character"), false;
            out += c;
            ++p_;
        }
        return true;
    }

    std::unique_ptr<Element> element()
    {
        if (p_ >= s_.size() || s_[p_] != '<') return error("expected an element");
        ++p_;
        auto e = std::make_unique<Element>();
        e->name = name();
        if (e->name.empty()) return error("element without a name");
        for (;;) {
            // Remembers whether any space was skipped: in <a b="1"c="2"> nothing lies between the
            // value and c, so p_ equals before and the tag is refused.
            size_t before = p_;
            skip_space();
            if (starts("/>")) {
                p_ += 2;
                return e;
            }
            if (starts(">")) {
                ++p_;
                break;
            }
            if (p_ == before) return error("attributes must be separated by space");
            std::string key = name();
            if (key.empty()) return error("bad attribute in <" + e->name + ">");
            if (!starts("=\"")) return error("attribute " + key + " is not quoted");
            p_ += 2;
            std::string value;
            if (!characters('"', value)) return nullptr;
            // characters also succeeds at the end of the text, so the closing quote has to be
            // confirmed before stepping over it.
            if (p_ >= s_.size()) return error("unterminated attribute value");
            ++p_;
            // emplace leaves an existing key alone and reports false, which is how a repeated
            // attribute is found.
            if (!e->attributes.emplace(key, value).second) return error("duplicate attribute " + key);
        }
        for (;;) {
            if (p_ >= s_.size()) return error("<" + e->name + "> is not closed");
            // The order matters: "</" and "<!--" also begin with '<' and would otherwise be read
            // as a child element.
            if (starts("</")) {
                p_ += 2;
                std::string closing = name();
                skip_space();
                if (closing != e->name || !starts(">")) return error("</" + closing + "> closes <" + e->name + ">");
                ++p_;
                return e;
            }
            if (starts("<!--")) {
                if (!skip_comment()) return nullptr;
                continue;
            }
            if (s_[p_] == '<') {
                auto child = element();
                if (!child) return nullptr;
                e->children.push_back(std::move(child));
                continue;
            }
            // Text is appended across children and comments, so <a>x<b/>y</a> leaves "xy" in a. If
            // the text ends here, the next round reports the element as not closed.
            if (!characters('<', e->text)) return nullptr;
        }
    }

    const std::string &s_;
    size_t p_ = 0;
    std::string fail_;
};

}  // namespace svg_check
