// The path-query subset: parsing a path into steps and predicates, and evaluating it.
#include "KVxmldom.h"

#include <algorithm>

namespace {

// Parses a small path language and runs it over the node tree. TXPathLite::Parse cuts the path at
// each "/" outside quotes, and TXPathMatch::Parse splits each piece into a name, a descendant flag
// and predicates. Evaluate then carries a working set of nodes from step to step, and MatchStep
// gathers the candidates for one node and filters them by name and predicate. The path must be
// parsed before it is evaluated; with no steps the result is an empty list. Trimming here removes
// spaces and control characters, code 32 and below, at both ends.
std::wstring_view TrimControls(std::wstring_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32)
        ++b;
    while (e > b && s[e - 1] <= 32)
        --e;
    return s.substr(b, e - b);
}

} // namespace

// =============================================================================================
// Steps

void TXPathMatch::AddPredicate(const WideString& name, const WideString& value, TXPathPredicateKind kind)
{
    // Kept in the order written, repeated names included: MatchStep applies them in turn, and an
    // index changes the node that later ones test.
    FPredicates.emplace_back(name, TXPathPredicate{name, value, kind});
}

// For //item[@id="7"] the two slashes set FDescendant and the name gathers to "item". At "["
// (index 6) the marker is 7 and "=" is found at 10, so the predicate name is "id"; the value
// starts at 12, the closing quote is at 13, and parsing goes on at 15, the end. Once a bracket has
// been seen, closed keeps later characters out of the name.
void TXPathMatch::Parse(std::wstring_view step)
{
    std::wstring_view t = TrimControls(step);
    size_t n = t.size();
    size_t i = 0;
    if (n > 2 && t[0] == L'/' && t[1] == L'/') {
        FDescendant = true;
        i = 2;
    } else if (n > 1 && t[0] == L'/') {
        i = 1;
    }
    WideString name;
    bool closed = false;
    while (i < n) {
        wchar_t c = t[i];
        if (c == L'[') {
            if (!closed)
                FName = name;
            closed = true;
            // The character after "[" is the predicate's marker; its name runs to "=", "]" or "!".
            size_t marker = i + 1;
            if (marker >= n)
                break;
            // The search starts after the marker, so the "!" that opens [!id] is not taken for the
            // start of "!=".
            size_t k = t.find_first_of(L"=]!", marker + 1);
            if (k == std::wstring_view::npos)
                break;   // no closing bracket: the predicate is dropped
            WideString predName(t.substr(marker + 1, k - marker - 1));
            if (t[k] == L']') {
                if (t[marker] == L'@') {
                    AddPredicate(predName, WideString(), pkHasAttribute);
                } else if (t[marker] == L'!') {
                    AddPredicate(predName, WideString(), pkNoAttribute);
                } else {
                    // The number includes the marker position: [12] has the predicate name "2" but
                    // the text "12", and MatchStep reads the text. Anything that is not a number
                    // of zero or more is dropped.
                    WideString text(t.substr(marker, k - marker));
                    if (StrToIntDef(text, -1) >= 0)
                        AddPredicate(predName, text, pkIndex);
                }
                i = k + 1;
                continue;
            }
            TXPathPredicateKind kind = pkEquals;
            size_t equals = k;
            if (t[k] == L'!') {
                kind = pkNotEquals;
                equals = k + 1;
            }
            // The opening quote after "=" is passed over whatever it is; "" stands for one quote.
            WideString value;
            size_t p = equals + 2;
            bool closedQuote = false;
            while (p < n) {
                if (t[p] == L'"') {
                    if (p + 1 < n && t[p + 1] == L'"') {
                        value += L'"';
                        p += 2;
                        continue;
                    }
                    closedQuote = true;
                    break;
                }
                value += t[p++];
            }
            AddPredicate(predName, value, kind);
            // Passes the closing quote and the "]" after it. Without a closing quote the value
            // runs to the end of the step and parsing stops there.
            i = closedQuote ? p + 2 : n;
            continue;
        }
        if (c == L'@') {
            if (!closed)
                FName = name;
            // For item@id the step name is "item" and the attribute name "id"; the attribute name
            // runs to the next "@" or to the end.
            size_t end = t.find(L'@', i + 1);
            if (end == std::wstring_view::npos)
                end = n;
            AddPredicate(WideString(t.substr(i + 1, end - i - 1)), WideString(), pkAttributeStep);
            i = end;
            continue;
        }
        if (!closed)
            name += c;
        ++i;
    }
    if (!closed)
        FName = name;
}

// =============================================================================================
// Paths

TXPathLite::TXPathLite(const WideString& path)
{
    if (!path.empty())
        Parse(path);
}

// Each step keeps the slashes in front of it, because TXPathMatch::Parse reads the descendant flag
// from them: /a//b becomes "/a" and "//b". The scan starts behind the leading slashes, or they
// would cut off an empty first step. A slash at the very end adds no step.
void TXPathLite::Parse(const WideString& path)
{
    FSteps.clear();
    size_t n = path.size();
    size_t stepStart = 0;
    size_t i = 0;
    if (n > 2 && path[0] == L'/' && path[1] == L'/')
        i = 2;
    else if (n > 1 && path[0] == L'/')
        i = 1;
    auto addStep = [&](std::wstring_view text) {
        auto match = std::make_unique<TXPathMatch>();
        match->Parse(text);
        WideString name = match->Name();
        FSteps.emplace_back(name, std::move(match));
    };
    for (; i < n; ++i) {
        wchar_t c = path[i];
        if (c == L'"' || c == L'\'') {
            // A quoted run ends at the next double quote that is not doubled; a "/" inside it
            // does not split the path.
            size_t j = i + 1;
            bool found = false;
            while (j < n) {
                if (path[j] == L'"') {
                    if (j + 1 < n && path[j + 1] == L'"') {
                        j += 2;
                        continue;
                    }
                    found = true;
                    break;
                }
                ++j;
            }
            // With no closing double quote i stays at the opening one, and later slashes split the
            // path as usual.
            if (found)
                i = j;
            if (i == n - 1)
                addStep(std::wstring_view(path).substr(stepStart));
            continue;
        }
        if (c == L'/') {
            std::wstring_view text = std::wstring_view(path).substr(stepStart, i - stepStart);
            // The new step starts at the first slash; the second slash of a pair is then skipped
            // so that it does not cut again.
            stepStart = i;
            if (i + 1 < n && path[i + 1] == L'/')
                ++i;
            addStep(text);
        } else if (i == n - 1) {
            addStep(std::wstring_view(path).substr(stepStart));
        }
    }
}

// The working set starts as the children of start, not start itself, so the first step of a/b
// tests those children by name and the second looks among the children of the ones that passed.
// Only the last step fills result; the others fill the set for the next round.
IPtr<IXMLNodeList> TXPathLite::Evaluate(IXMLNode* start, bool firstOnly)
{
    IPtr<TXMLNodeList> result(new TXMLNodeList);
    if (!start || FSteps.empty())
        return IPtr<IXMLNodeList>(result.get());
    std::vector<IPtr<IXMLNode>> current;
    IPtr<IXMLNodeList> children = start->ChildNodes();
    for (Integer i = 0; i < children->Count(); ++i)
        current.push_back(children->Item(i));
    for (size_t s = 0; s < FSteps.size(); ++s) {
        bool last = s + 1 == FSteps.size();
        std::vector<IPtr<IXMLNode>> next;
        for (const IPtr<IXMLNode>& node : current) {
            for (IPtr<IXMLNode>& m : MatchStep(node.get(), s, firstOnly)) {
                if (last)
                    result->Add(m);
                else
                    next.push_back(std::move(m));
            }
        }
        current.swap(next);
        if (firstOnly && result->Count() > 0)
            break;
    }
    return IPtr<IXMLNodeList>(result.get());
}

namespace {

bool EqualsTest(IXMLNode* node, const TXPathPredicate& p)
{
    // Case is ignored. A "*" at the end makes it a prefix test: "AB*" accepts "abc" but not "a". A
    // lone "*" matches nothing, so pkNotEquals then passes for every node.
    WideString attr = WideLowerCase(node->GetAttribute(p.Name));
    WideString value = WideLowerCase(p.Value);
    if (!value.empty() && value.back() == L'*') {
        value.pop_back();
        return !value.empty() && attr.compare(0, value.size(), value) == 0;
    }
    return attr == value;
}

} // namespace

std::vector<IPtr<IXMLNode>> TXPathLite::MatchStep(IXMLNode* node, size_t stepIndex, bool firstOnly)
{
    // Candidates come from below the node, except in a first step without "//", where the node
    // itself is the only one. A node must then pass all predicates in order; the first failure
    // drops it.
    const TXPathMatch& step = *FSteps[stepIndex].second;
    const WideString& name = step.Name();
    std::vector<IPtr<IXMLNode>> candidates;
    if (step.Descendant()) {
        candidates = SelectDescendants(node, name, firstOnly);
    } else if (stepIndex == 0) {
        candidates.emplace_back(node);
    } else if (name == L"*") {
        IPtr<IXMLNodeList> children = node->ChildNodes();
        for (Integer i = 0; i < children->Count(); ++i)
            candidates.push_back(children->Item(i));
    } else {
        candidates = SelectChildrenByName(node, name);
    }
    std::vector<IPtr<IXMLNode>> matches;
    bool indexed = false;
    for (const IPtr<IXMLNode>& candidate : candidates) {
        // Needed above all for the first step, whose candidate has not been compared with the name
        // yet.
        if (name != L"*" && !SameXMLName(candidate->NodeName(), name))
            continue;
        IPtr<IXMLNode> current = candidate;
        bool pass = true;
        for (const auto& entry : step.Predicates()) {
            const TXPathPredicate& p = entry.second;
            switch (p.Kind) {
            case pkEquals: pass = EqualsTest(current.get(), p); break;
            case pkNotEquals: pass = !EqualsTest(current.get(), p); break;
            // An attribute with an empty value counts as absent, here and in pkNoAttribute.
            case pkHasAttribute: pass = !current->GetAttribute(p.Name).empty(); break;
            case pkNoAttribute: pass = current->GetAttribute(p.Name).empty(); break;
            case pkIndex: {
                // Counts from zero over all candidates, not only those that passed earlier
                // predicates: item[1] picks the second. The picked node replaces the current one
                // for the predicates that follow.
                Integer at = StrToIntDef(p.Value, -1);
                pass = at >= 0 && at < static_cast<Integer>(candidates.size());
                if (pass)
                    current = candidates[static_cast<size_t>(at)];
                indexed = true;
                break;
            }
            case pkAttributeStep:
                // The step yields the first candidate's attribute and ends there.
                if (IPtr<IXMLAttrNode> attr = current->GetAttributeNode(p.Name))
                    matches.emplace_back(attr);
                return matches;
            }
            if (!pass)
                break;
        }
        if (!pass)
            continue;
        // With an index, each candidate that gets this far leads to the same node: three items
        // under item[1] would otherwise give the second one three times.
        if (indexed && std::find(matches.begin(), matches.end(), current) != matches.end())
            continue;
        matches.push_back(current);
    }
    return matches;
}

std::vector<IPtr<IXMLNode>> TXPathLite::SelectChildrenByName(IXMLNode* node, const WideString& name)
{
    std::wstring_view trimmed = TrimControls(name);
    std::vector<IPtr<IXMLNode>> found;
    IPtr<IXMLNodeList> children = node->ChildNodes();
    for (Integer i = 0; i < children->Count(); ++i) {
        IPtr<IXMLNode> child = children->Item(i);
        // Only elements are taken, in the order of the child list.
        if (child->NodeType() == ELEMENT_NODE && SameXMLName(child->NodeName(), trimmed))
            found.push_back(child);
    }
    return found;
}

// A matching child is taken but not searched: for b in a(c(b2), b1(b3)) the result is b1, then b2,
// and b3 is left out. Direct matches come before deeper ones, so the order can differ from the
// order in the document.
std::vector<IPtr<IXMLNode>> TXPathLite::SelectDescendants(IXMLNode* node, const WideString& name, bool firstOnly)
{
    // Each frame is one call of the recursive definition: its own matching children first,
    // then what each non-matching child yields. The frames live on the heap, not the stack.
    std::wstring_view trimmed = TrimControls(name);
    // Matched has one entry for each child, so that the walk can pass over children already in
    // Result. Next is the first child not dealt with yet.
    struct Frame {
        IPtr<IXMLNodeList> Children;
        std::vector<char> Matched;
        std::vector<IPtr<IXMLNode>> Result;
        Integer Next = 0;
    };
    auto open = [&](IXMLNode* n) {
        Frame f;
        f.Children = n->ChildNodes();
        f.Matched.resize(static_cast<size_t>(f.Children->Count()));
        for (Integer i = 0; i < f.Children->Count(); ++i) {
            IPtr<IXMLNode> child = f.Children->Item(i);
            if (child->NodeType() == ELEMENT_NODE && SameXMLName(child->NodeName(), trimmed)) {
                f.Matched[static_cast<size_t>(i)] = 1;
                f.Result.push_back(child);
            }
        }
        if (firstOnly && !f.Result.empty())
            f.Next = f.Children->Count();   // its matches are the answer
        return f;
    };
    std::vector<Frame> stack;
    stack.push_back(open(node));
    for (;;) {
        Frame& top = stack.back();
        while (top.Next < top.Children->Count() && top.Matched[static_cast<size_t>(top.Next)])
            ++top.Next;
        if (top.Next < top.Children->Count()) {
            // Next moves on before the push, since the push may relocate the frames and the parent
            // must not open the same child again.
            IPtr<IXMLNode> child = top.Children->Item(top.Next++);
            stack.push_back(open(child.get()));   // `top` is stale from here
            continue;
        }
        if (stack.size() == 1)
            return std::move(top.Result);
        // The result is moved out before the pop destroys its frame, then joined to the parent's,
        // which is on top after the pop.
        std::vector<IPtr<IXMLNode>> done = std::move(top.Result);
        stack.pop_back();
        std::vector<IPtr<IXMLNode>>& into = stack.back().Result;
        // Each searched child then hands up at most its first match.
        if (firstOnly) {
            if (!done.empty())
                into.push_back(done.front());
        } else {
            into.insert(into.end(), done.begin(), done.end());
        }
    }
}
