// A shown control's skin binding: resolving repaints the control, which then draws with the part
// the skin engine gave for the current language.
#include "SkinAnimatorTestSupport.h"
#include "SkinEngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A windowless control that paints its part's colour (black without a part) and records it.
class TPartProbe : public TGraphicControl {
    KV_CLASS(TPartProbe, TGraphicControl)
public:
    using TGraphicControl::TGraphicControl;
    TControlSkinPart Skin{this};
    std::vector<TColor> Painted;

protected:
    void Paint() override
    {
        TColor color = Skin.Assigned() ? TSkinItemPart::GetStateColor(Skin.Part) : clBlack;
        Painted.push_back(color);
        Canvas()->Brush()->SetColor(color);
        Canvas()->FillRect(ClientRect());
    }
};

TEST(SkinBindingWindow, ResolvingRepaintsTheControlWithThePartOfTheCurrentLanguage)
{
    TSkinEngineFolder skin;
    skin.Write(L"Controls.xml",
               "<Item name='Face'><Part id='1'><State><Color>clBlue</Color></State></Part>"
               "<Part id='2'><State><Color>clYellow</Color></State></Part>"
               "<MapList><R Id='1' LangId='2052' Mapto='2'/></MapList></Item>");
    SkinEngine->ReloadDefaults();
    TOwned<TForm> form(New<TForm>(nullptr, TCreateNew{}));
    form->SetBounds(40, 40, 160, 100);
    auto* probe = New<TPartProbe>(form.get());
    probe->SetBounds(10, 10, 40, 30);
    probe->SetParent(form.get());
    form->Show();
    ASSERT_TRUE(PumpUntil([&] { return !probe->Painted.empty(); }));
    EXPECT_EQ(probe->Painted.back(), clBlack);

    struct Case {
        Integer LangID;
        TColor Color;
    };
    const Case cases[] = {{0, clBlue}, {2052, clYellow}, {1033, clBlue}};
    probe->Skin.SetSkinName("Face(1)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LangID);
        SkinEngine->SetLangID(c.LangID);
        probe->Painted.clear();
        probe->Skin.Resolve();   // the only request for a paint
        ASSERT_TRUE(PumpUntil([&] { return !probe->Painted.empty(); }));
        EXPECT_EQ(probe->Painted.back(), c.Color);
    }
}

} // namespace

KV_REGISTER(TPartProbe, c) {}
