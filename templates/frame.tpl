<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%%product%%</title>
<style>html,body{margin:0;height:100%}body{display:flex}iframe{border:0;height:100%}#menu{width:11rem;border-right:1px solid #d5dbe3}#main{flex:1}</style>
</head>
<body>
<iframe id="menu" name="menu" title="Menu" src="%%action%%?cmd=menubar&amp;utoken=%%utoken%%"></iframe>
%%ifdef%%docmd%%<iframe id="main" name="main" title="Mail" src="%%action%%?%%docmd%%"></iframe>%%else%%<iframe id="main" name="main" title="Mail" src="%%action%%?cmd=list&amp;utoken=%%utoken%%"></iframe>%%endif%%
</body>
</html>
