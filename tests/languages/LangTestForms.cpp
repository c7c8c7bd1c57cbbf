/*
 * Publishes the test classes' properties by name, so that translation can reach them, and
 * implements the helpers the tests put around a form. The message recorder and the error recorder
 * both install callbacks that hold their own address, and take them out again in their
 * destructors. Each must therefore outlive whatever can still call it.
 */
#include "LangTestForms.h"

KV_REGISTER(TLangItem, c)
{
    c.Property("Caption", &TLangItem::Caption);
    c.Property("Title", &TLangItem::Title);
    c.Property("Number", &TLangItem::Number);
}

KV_REGISTER(TLangItems, c) {}

KV_REGISTER(TLangData, c)
{
    c.Property("Text", &TLangData::Text);
    c.Property("Count", &TLangData::Count);
    c.ReadOnly("Inner", &TLangData::Inner);
}

KV_REGISTER(TLangBox, c)
{
    c.ReadOnly("Items", &TLangBox::Items);
    c.ReadOnly("Lines", &TLangBox::Lines);
    c.ReadOnly("WideLines", &TLangBox::WideLines);
    c.ReadOnly("Data", &TLangBox::Data);
    c.Property("Big", &TLangBox::Big);
    c.Property("Ratio", &TLangBox::Ratio);
    c.Property("Flag", &TLangBox::Flag);
    c.Property("Kind", &TLangBox::Kind);
    c.Property("Letter", &TLangBox::Letter);
    c.Property("Wide", &TLangBox::Wide);
    c.WriteOnly("Secret", &TLangBox::Secret);
    c.Property("Buddy", &TLangBox::Buddy);
}

KV_REGISTER(TLangScroll, c) {}
KV_REGISTER(TLangTestForm, c) {}

TLangData::TLangData() = default;

TLangData::~TLangData()
{
    // The inner object's own FInner stays null, so the chain ends after one level.
    Free(FInner);
}

TLangBox::TLangBox(TComponent* owner)
    : TPanel(owner), FItems(New<TLangItems>()), FLines(New<TStringList>()), FWideLines(New<TWideStringList>()),
      FData(New<TLangData>())
{
    // Made here because a TLangData constructor that created its own inner object would recurse
    // without end.
    FData->FInner = New<TLangData>();
}

// ---------------------------------------------------------------------------------------------

TMessageRecorder::TMessageRecorder(TControl* root)
{
    Attach(root);
}

TMessageRecorder::~TMessageRecorder()
{
    // Writes to every control still in the map, so one freed earlier must have gone through Forget
    // first.
    for (auto& [control, proc] : FSaved)
        control->WindowProc = proc;
}

void TMessageRecorder::Attach(TControl* control)
{
    TWndMethod saved = control->WindowProc;
    FSaved[control] = saved;
    // The old procedure is captured by value, so the chain still works after Forget has erased the
    // map entry; the hook itself stays in place and keeps logging.
    control->WindowProc = TWndMethod::FromFunction([this, control, saved](TMessage& m) {
        const bool language = m.Msg == WM_LANGUAGECHANGED || m.Msg == WM_LANGUAGEQUERY || m.Msg == CM_SKINCHANGED;
        // Logged before the control's own handling, so messages which that handling sends on to
        // other controls come later in the log.
        if (language)
            Log.push_back({control->Name(), m.Msg, m.WParam, m.LParam});
        saved(m);
        if (language && Answer)
            Answer(control, m);
    });
    if (auto* parent = dynamic_cast<TWinControl*>(control))
        for (int i = 0; i < parent->ControlCount(); ++i)
            Attach(parent->Controls(i));
}

void TMessageRecorder::Forget(TControl* control)
{
    FSaved.erase(control);
    // Walks the children present now, so call it before they are freed.
    if (auto* parent = dynamic_cast<TWinControl*>(control))
        for (int i = 0; i < parent->ControlCount(); ++i)
            Forget(parent->Controls(i));
}

std::vector<std::string> TMessageRecorder::Names(UINT msg) const
{
    std::vector<std::string> names;
    for (const TEntry& e : Log) {
        if (msg && e.Msg != msg)
            continue;
        // Attach logs three kinds only, so the last case is CM_SKINCHANGED; a query to btnOk gives
        // "btnOk:query".
        const char* kind = e.Msg == WM_LANGUAGECHANGED ? "changed" : e.Msg == WM_LANGUAGEQUERY ? "query" : "skin";
        names.push_back(e.Control + ":" + kind);
    }
    return names;
}

TLangTestForm* NewTestForm()
{
    return New<TLangTestForm>(nullptr);
}

std::string LanguageFile(const std::string& rootAttributes, const std::string& body)
{
    // Both arguments go in unescaped and must already be valid XML.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<LanguageResource " + rootAttributes + ">\r\n" + body +
           "\r\n</LanguageResource>\r\n";
}

std::string ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got = 0;
    // A successful read of 0 bytes marks the end: 70000 bytes arrive as 65536, 4464, then 0.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

TReportedErrors::TReportedErrors()
{
    Application->OnException = TExceptionEvent::FromFunction(
        [this](TObject*, const Exception& e) { Messages.push_back(e.Message()); });
}

TReportedErrors::~TReportedErrors()
{
    // Clears the handler instead of restoring an earlier one, so use one instance at a time.
    Application->OnException = nullptr;
}
