object frmLoad: TLoadForm
  Caption = 'Loading'
  OnClick = FormClicked
  object pnlTop: TLoadControl
    Caption = 'top'
    Font.Height = -13
    Styles = [lsBold, lsUnderline]
    object btnGo: TLoadControl
      Caption = 'Go'
      Action = actGo
      OnClick = ButtonClicked
      Items = <
        item
          Caption = 'one'
        end
        item
          Caption = 'two'
        end>
      Data = {
        0102}
    end
  end
  object actGo: TLoadAction
    Caption = 'Go!'
  end
end
