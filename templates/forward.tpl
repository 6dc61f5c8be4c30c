<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Forward - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Forward %%nfwd%% message(s)</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<form method="post" action="%%action%%" accept-charset="UTF-8" class="compose" id="fwdform">
<input type="hidden" name="cmd" value="doforward">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="fld" value="%%fld%%">
<input type="hidden" name="fwd_list" value="%%fwd_list%%">
<div class="row"><label for="to">To</label><input type="text" id="to" name="to" value="" required></div>
<div class="row"><label for="tolist">Address book</label><select id="tolist" name="tolist">%%tolist%%</option></select></div>
<div class="row"><label for="cc">Cc</label><input type="text" id="cc" name="cc" value=""></div>
<div class="row"><label for="bcc">Bcc</label><input type="text" id="bcc" name="bcc" value=""></div>
<div class="row"><label for="subject">Subject</label><input type="text" id="subject" name="subject" value="%%ifdef%%h_subject_raw%%Fwd: %%h_subject_raw%%%%else%%(Fwd: From message)%%endif%%"></div>
<div class="row"><label for="fwd_note">Note</label><textarea id="fwd_note" name="fwd_note" rows="6" placeholder="A note in front of the forwarded message (optional)"></textarea></div>
<div class="opts">
<label class="check"><input type="checkbox" id="v_myfrom" name="v_myfrom"%%ifequal%%v_myfrom%%checked%% checked%%endif%%> Send as my own message</label>
<label class="check"><input type="checkbox" id="send_autocc" name="send_autocc"%%ifequal%%send_autocc%%checked%% checked%%endif%%> Send me a copy</label>
<label class="check"><input type="checkbox" id="action_senddel" name="action_senddel"> Delete after forwarding</label>
</div>
<div class="tools"><button type="submit" id="doforward" value="Forward">Forward</button><span class="sp"></span><a class="btn light" id="cancel" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%">Cancel</a></div>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
