object frmWebPage: TfrmWebPage
  Left = 0
  Top = 0
  Caption = 'Quillmoor Embedded Web'
  ClientWidth = 792
  ClientHeight = 461
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  ShowHint = True
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnResize = FormResize
  OnShortCut = FormShortCut
  OnShow = FormShow
  object pnlNav: TKVPanel
    Left = 0
    Top = 0
    Width = 792
    Height = 27
    SkinName = 'NavPanel'
    Align = alTop
    UseDockManager = False
    TabOrder = 0
    object btnGoback: TKVSkinButton
      Left = 31
      Top = 4
      Width = 20
      Height = 20
      GlyphSkinName = 'btnBrowser_GoBackIcon'
      Action = actBack
      EnableFadeEffect = False
    end
    object btnGoForward: TKVSkinButton
      Tag = 1
      Left = 59
      Top = 4
      Width = 20
      Height = 20
      GlyphSkinName = 'btnBrowser_GoForwardIcon'
      Action = actForward
      EnableFadeEffect = False
    end
    object btnGoHome: TKVSkinButton
      Tag = 4
      Left = 3
      Top = 4
      Width = 20
      Height = 20
      GlyphSkinName = 'btnMediaLib_GoHomeIcon'
      Action = actHome
      EnableFadeEffect = False
    end
    object btnRecommendSite: TKVSkinButton
      Left = 115
      Top = 4
      Width = 20
      Height = 20
      SkinName = 'btnMediaLib_FavIcon'
      Action = actList
      EnableFadeEffect = False
    end
    object btnRefresh: TKVSkinButton
      Tag = 3
      Left = 87
      Top = 4
      Width = 20
      Height = 20
      GlyphSkinName = 'btnBrowser_RefreshIcon'
      Action = actRefresh
      EnableFadeEffect = False
    end
    object edtAddr: TKVEdit
      Left = 141
      Top = 3
      Width = 648
      Height = 21
      Anchors = [akLeft, akTop, akRight]
      BorderColor = clWhite
      SkinName = 'AddressEdit'
      DoubleBuffered = True
      Color = clWhite
      Ctl3D = True
      ParentCtl3D = False
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clBlack
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = []
      ParentFont = False
      TabOrder = 0
      Transparent = True
      OnKeyDown = edtAddrKeyDown
    end
  end
  object Browser: TWebBrowser
    Left = 0
    Top = 27
    Width = 792
    Height = 434
    Align = alClient
    TabOrder = 1
    OnStatusTextChange = BrowserStatusTextChange
    OnProgressChange = BrowserProgressChange
    OnCommandStateChange = BrowserCommandStateChange
    OnBeforeNavigate2 = BrowserBeforeNavigate2
    OnNavigateComplete2 = BrowserNavigateComplete2
    OnDocumentComplete = BrowserDocumentComplete
    ControlData = {
      4C000000DB510000DB2C00000000000000000000000000000000000000000000
      0000000000000000000000000000000000000000000000000000000000000000
      000000000000000000000000}
  end
  object actWeb: TActionList
    object actHome: TAction
      Category = 'WebControl'
      Hint = 'Home Page'
      OnExecute = actHomeExecute
    end
    object actBack: TAction
      Category = 'WebControl'
      Hint = 'Show The Previous Page'
      OnExecute = actBackExecute
    end
    object actForward: TAction
      Category = 'WebControl'
      Hint = 'Show The Next Page'
      OnExecute = actForwardExecute
    end
    object actRefresh: TAction
      Category = 'WebControl'
      Hint = 'Refresh'
      OnExecute = actRefreshExecute
    end
    object actList: TAction
      Category = 'WebControl'
      Hint = 'Popular Sites'
      OnExecute = actListExecute
    end
  end
  object AppEvents: TApplicationEvents
    OnMessage = AppEventsMessage
  end
end
