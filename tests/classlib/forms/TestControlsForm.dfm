object frmControls: TTestResForm
  Left = 40
  Top = 40
  Caption = 'Resource form'
  ClientWidth = 300
  ClientHeight = 200
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  ShowHint = True
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  OnCreate = FormCreate
  OnShow = FormShow
  object pnlTop: TPanel
    Left = 0
    Top = 0
    Width = 300
    Height = 40
    Align = alTop
    BevelOuter = bvNone
    Color = clRed
    TabOrder = 0
    object btnGo: TButton
      Left = 8
      Top = 8
      Width = 75
      Height = 25
      Caption = 'Go'
      Action = actGo
      TabOrder = 1
    end
    object edtText: TEdit
      Left = 90
      Top = 8
      Width = 200
      Height = 21
      Anchors = [akLeft, akTop, akRight]
      TabOrder = 0
      Text = 'hello'
    end
  end
  object box: TTestBox
    Left = 10
    Top = 60
    Width = 50
    Height = 50
    Hint = 'A box'
  end
  object AppEvents: TApplicationEvents
    OnMessage = AppEventsMessage
  end
  object actList: TActionList
    object actGo: TAction
      Caption = 'Go!'
      Hint = 'Runs it'
      OnExecute = actGoExecute
    end
  end
end
