object LangForm: TLangTestForm
  Left = 0
  Top = 0
  Caption = 'Original form'
  ClientWidth = 320
  ClientHeight = 240
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  object Pages: TPanel
    Left = 0
    Top = 0
    Width = 320
    Height = 100
    Caption = 'Pages'
    object PageOne: TPanel
      Left = 0
      Top = 0
      Width = 160
      Height = 100
      Caption = 'Page One'
      object btnOk: TButton
        Left = 8
        Top = 8
        Width = 75
        Height = 25
        Caption = 'OK'
        Hint = 'Confirm'
      end
    end
    object PageTwo: TPanel
      Left = 160
      Top = 0
      Width = 160
      Height = 100
      Caption = 'Page Two'
      Hint = 'The second page'
    end
  end
  object Box: TLangBox
    Left = 0
    Top = 100
    Width = 320
    Height = 60
    Caption = 'Box'
    Wide = 'wide text'
    Items = <
      item
        Caption = 'first'
        Number = 1
      end>
  end
  object Scroller: TLangScroll
    Left = 0
    Top = 160
    Width = 320
    Height = 80
    object edtName: TEdit
      Left = 8
      Top = 8
      Width = 120
      Height = 21
      Text = 'name'
    end
  end
  object Actions: TActionList
    object actOpen: TAction
      Caption = 'Open'
      Hint = 'Open a file'
    end
  end
end
